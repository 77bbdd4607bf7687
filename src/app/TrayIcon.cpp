#include "TrayIcon.h"

#include <QAction>
#include <QApplication>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

namespace tramlo::app {

namespace {

constexpr int iconSize = 64;
constexpr qreal badgeShare = 0.56;                   // of the icon's side
const QColor badgeColour = QColor(0xd7, 0x26, 0x1e); // 4.5:1 against its white text
constexpr int countsShownInFull = 99;

QIcon badged(const QIcon& base, int count)
{
    QPixmap pixmap = base.pixmap(iconSize, iconSize);
    if (pixmap.isNull()) {
        pixmap = QPixmap(iconSize, iconSize);
        pixmap.fill(Qt::transparent);
    }
    if (count <= 0) {
        return QIcon(pixmap);
    }
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = pixmap.width() / pixmap.devicePixelRatio() * badgeShare;
    const QRectF badge(pixmap.width() / pixmap.devicePixelRatio() - side, 0, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(badgeColour);
    painter.drawEllipse(badge);
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPixelSize(int(side * 0.55));
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QString text =
        count > countsShownInFull ? QStringLiteral("99+") : QLocale().toString(count);
    painter.drawText(badge, Qt::AlignCenter, text);
    return QIcon(pixmap);
}

} // namespace

TrayIcon::TrayIcon(QAction& show, QAction& refreshAll, QAction& quit, QObject* parent)
    : QObject(parent)
    , m_menu(new QMenu)
    , m_icon(new QSystemTrayIcon(this))
{
    m_menu->addAction(&show);
    m_menu->addAction(&refreshAll);
    m_menu->addSeparator();
    m_menu->addAction(&quit);
    m_icon->setContextMenu(m_menu);
    connect(
        m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
            if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick) {
                Q_EMIT showRequested();
            }
        });
    setUnreadCount(0);
}

TrayIcon::~TrayIcon()
{
    delete m_menu; // a menu without a parent widget; the icon, a child, goes first
}

void TrayIcon::setVisible(bool visible)
{
    m_icon->setVisible(visible);
}

bool TrayIcon::isVisible() const
{
    return m_icon->isVisible();
}

QString TrayIcon::tooltipFor(int count)
{
    if (count <= 0) {
        return tr("Tramlo Feed: no unread posts");
    }
    return count == 1 ? tr("Tramlo Feed: 1 unread post")
                      : tr("Tramlo Feed: %1 unread posts").arg(QLocale().toString(count));
}

void TrayIcon::setUnreadCount(int count)
{
    if (count == m_unread) {
        return; // drawing the badge is the only cost here: not for every announcement
    }
    m_unread = count;
    redraw();
}

void TrayIcon::redraw()
{
    m_icon->setIcon(badged(QApplication::windowIcon(), m_unread));
    m_icon->setToolTip(tooltipFor(m_unread));
}

} // namespace tramlo::app
