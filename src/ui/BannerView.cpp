/*
 * Draws a rounded, tinted strip with a symbol, a message, an optional detail line and two optional
 * buttons. The setters write straight into the child widgets, which text() and detail() read back.
 * The kind is kept as a field because paintEvent tints the background from it and applyStyle the
 * symbol. applyStyle renews the children's colours on showing and on a change of kind or palette,
 * while the background takes its colours afresh at each paint.
 */
#include "BannerView.h"

#include "Toolkit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tramlo::ui {

namespace {

constexpr int bannerPadding = 10;
constexpr int bannerSpacing = 10;
constexpr int bannerCornerRadius = 8;
constexpr int bannerSymbolSize = 18;

} // namespace

BannerView::BannerView(QWidget* parent)
    : QWidget(parent)
    , m_symbol(new QLabel(this))
    , m_text(new QLabel(this))
    , m_detail(new QLabel(this))
    , m_button(new QPushButton(this))
    , m_dismiss(new QPushButton(QStringLiteral("×"), this))
{
    m_text->setObjectName(QStringLiteral("bannerText"));
    m_detail->setObjectName(QStringLiteral("bannerDetail"));
    for (QLabel* label : {m_text, m_detail}) {
        label->setTextFormat(Qt::PlainText); // messages come from servers: never markup
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    // Hidden explicitly, so showing the banner does not bring these three up; each waits for its
    // own setter.
    m_detail->hide();
    m_button->hide();
    m_dismiss->hide();
    m_dismiss->setFlat(true);
    m_dismiss->setAccessibleName(tr("Close"));
    m_dismiss->setToolTip(tr("Close"));
    connect(m_button, &QPushButton::clicked, this, &BannerView::buttonClicked);
    // Hiding keeps the text and kind, so a later show() brings the same message back.
    connect(m_dismiss, &QPushButton::clicked, this, &QWidget::hide);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_text);
    texts->addWidget(m_detail);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(bannerPadding, bannerPadding, bannerPadding, bannerPadding);
    row->setSpacing(bannerSpacing);
    row->addWidget(m_symbol, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    row->addWidget(m_dismiss, 0, Qt::AlignTop);
    setAccessibleName(tr("Message"));
}

BannerView::~BannerView() = default;

void BannerView::setKind(Kind kind)
{
    m_kind = kind;
    applyStyle();
    // applyStyle renews only the children; the background changes with the kind only through a
    // repaint.
    update();
}

void BannerView::setText(const QString& text)
{
    m_text->setText(text);
    setAccessibleDescription(text);
}

QString BannerView::text() const
{
    return m_text->text();
}

void BannerView::setDetail(const QString& detail)
{
    m_detail->setText(detail);
    m_detail->setVisible(!detail.isEmpty());
}

QString BannerView::detail() const
{
    return m_detail->text();
}

void BannerView::setButtonText(const QString& text)
{
    m_button->setText(text);
    m_button->setVisible(!text.isEmpty());
}

void BannerView::setDismissible(bool dismissible)
{
    m_dismiss->setVisible(dismissible);
}

void BannerView::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor window = palette().color(QPalette::Window);
    QColor tint = m_kind == Kind::Warning ? roleColour(ColourRole::Error, palette())
                                          : roleColour(ColourRole::Accent, palette());
    tint.setAlphaF(0.14F);
    QPainterPath shape;
    // Inset by half a pixel on each side, so a 200 by 40 banner gets a 199 by 39 shape.
    shape.addRoundedRect(
        QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), bannerCornerRadius, bannerCornerRadius);
    // The window colour goes under the 14% tint, so what lies behind the banner does not alter the
    // shade.
    painter.fillPath(shape, window);
    painter.fillPath(shape, tint);
}

void BannerView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyStyle();
    }
}

void BannerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Catches up on a kind or palette set while hidden. Qt already counts the widget as visible
    // here, so the check in applyStyle passes.
    applyStyle();
}

void BannerView::applyStyle()
{
    if (!isVisible()) {
        return; // drawn when first shown: most windows never show a banner
    }
    const QColor tint = m_kind == Kind::Warning ? roleColour(ColourRole::Error, palette())
                                                : roleColour(ColourRole::Accent, palette());
    m_symbol->setPixmap(tintedSymbol(
        QStringLiteral("exclamationmark.triangle"), tint, bannerSymbolSize, devicePixelRatioF()));
    QPalette detail = m_detail->palette();
    detail.setColor(QPalette::WindowText, roleColour(ColourRole::Secondary, palette()));
    // Set on the label, not the banner, so it does not re-enter the banner's changeEvent.
    m_detail->setPalette(detail);
}

} // namespace tramlo::ui
