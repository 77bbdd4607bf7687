#include "SidebarFoot.h"

#include "Toolkit.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace tramlo::ui {

namespace {

constexpr int footPadding = 10;
constexpr int progressHeight = 3;
constexpr int clockIntervalMilliseconds = 30 * 1000; // minutes are the finest unit shown
// Progress is drawn at most this often: a pass of quick answers reports hundreds of steps a
// second, and each one drawn (the bar repaints at once, the text lays the foot out again) cost
// more than the feed's own refresh.
constexpr int progressIntervalMilliseconds = 200;

} // namespace

SidebarFoot::SidebarFoot(QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
    , m_progress(new QProgressBar(this))
    , m_clock(new QTimer(this))
    , m_progressPace(new QTimer(this))
{
    m_label->setObjectName(QStringLiteral("sidebarFootText"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(roleFont(FontRole::Caption));
    QPalette secondary = m_label->palette();
    secondary.setColor(QPalette::WindowText, roleColour(ColourRole::Secondary, palette()));
    m_label->setPalette(secondary);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(progressHeight);
    m_progress->setAccessibleName(tr("Refresh progress"));
    m_progress->hide();
    // The bar lies over the top margin, outside the layout: shown or hidden it changes no height,
    // so the feed list above (measured anew whenever its height changes) keeps its layout.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(footPadding, footPadding / 2, footPadding, footPadding);
    layout->addWidget(m_label);
    m_clock->setInterval(clockIntervalMilliseconds);
    connect(m_clock, &QTimer::timeout, this, &SidebarFoot::updateText);
    m_progressPace->setSingleShot(true);
    m_progressPace->setInterval(progressIntervalMilliseconds);
    connect(m_progressPace, &QTimer::timeout, this, [this] {
        if (m_updating && m_drawnProgress != m_progressNow) {
            drawProgress();
        }
    });
}

SidebarFoot::~SidebarFoot() = default;

void SidebarFoot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_progress->setGeometry(footPadding,
                            (footPadding / 2 - progressHeight + 1) / 2,
                            std::max(0, width() - 2 * footPadding),
                            progressHeight);
}

void SidebarFoot::showProgress(int finished, int total)
{
    const bool starts = !m_updating;
    m_updating = true;
    m_clock->stop();
    m_progressNow = {finished, total};
    // The first step of a pass at once, later ones at the pace's next beat.
    if (starts || !m_progressPace->isActive()) {
        drawProgress();
    }
}

void SidebarFoot::drawProgress()
{
    const auto [finished, total] = m_progressNow;
    m_drawnProgress = m_progressNow;
    const int maximum = std::max(1, total);
    if (m_progress->maximum() != maximum) {
        m_progress->setRange(0, maximum);
    }
    // setValue() paints the bar at once, on its own; held, it is painted with the window.
    m_progress->setUpdatesEnabled(false);
    m_progress->setValue(std::clamp(finished, 0, maximum));
    m_progress->setUpdatesEnabled(true);
    m_progress->show();
    m_label->setText(tr("Updating %1 of %2…").arg(finished).arg(total));
    m_progressPace->start();
}

void SidebarFoot::showLastUpdate(std::optional<QDateTime> finished)
{
    m_progressPace->stop();
    m_updating = false;
    m_lastUpdate = std::move(finished);
    m_progress->hide();
    updateText();
    if (m_lastUpdate) {
        m_clock->start();
    }
}

QString SidebarFoot::text() const
{
    return m_label->text();
}

void SidebarFoot::updateText()
{
    if (m_updating) {
        return;
    }
    m_label->setText(
        m_lastUpdate
            ? tr("Updated %1").arg(relativeTimeText(*m_lastUpdate, QDateTime::currentDateTimeUtc()))
            : QString());
}

} // namespace tramlo::ui
