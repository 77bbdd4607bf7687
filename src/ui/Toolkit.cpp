#include "Toolkit.h"

#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

// Bundled resources of a static library must be registered by hand; the linker would drop them.
static void initSymbolResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace tramlo::ui {

namespace {

constexpr int placeholderSymbolSize = 56;
constexpr int placeholderSpacing = 8;

qreal scaleOf(FontRole role)
{
    switch (role) {
    case FontRole::Title:
        return 2.0;
    case FontRole::Title2:
        return 1.6;
    case FontRole::Title3:
        return 1.35;
    case FontRole::Headline:
    case FontRole::Body:
        return 1.0;
    case FontRole::Subheadline:
        return 0.92;
    case FontRole::Caption:
        return 0.85;
    }
    return 1.0;
}

QColor mix(const QColor& from, const QColor& to, qreal amount)
{
    const auto blend = [amount](qreal a, qreal b) {
        return a + (b - a) * amount;
    };
    return QColor::fromRgbF(static_cast<float>(blend(from.redF(), to.redF())),
                            static_cast<float>(blend(from.greenF(), to.greenF())),
                            static_cast<float>(blend(from.blueF(), to.blueF())));
}

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

// The freedesktop names tried in order before the bundled drawing.
QStringList themeNames(const QString& name)
{
    static const QHash<QString, QStringList> names{
        {QStringLiteral("plus"), {QStringLiteral("list-add")}},
        {QStringLiteral("trash"), {QStringLiteral("user-trash"), QStringLiteral("edit-delete")}},
        {QStringLiteral("doc.text"),
         {QStringLiteral("text-x-generic"), QStringLiteral("document-new")}},
        {QStringLiteral("newspaper"),
         {QStringLiteral("application-rss+xml"), QStringLiteral("x-office-document")}},
    };
    return names.value(name);
}

} // namespace

QFont roleFont(FontRole role, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    const qreal scale = scaleOf(role);
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * scale);
    } else {
        font.setPixelSize(std::max(1, qRound(font.pixelSize() * scale)));
    }
    if (role == FontRole::Headline) {
        weight = std::max(weight, QFont::DemiBold);
    }
    font.setWeight(weight);
    return font;
}

QColor roleColour(ColourRole role, const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Window);
    const QColor text = palette.color(QPalette::WindowText);
    const bool dark = isDark(palette);
    switch (role) {
    case ColourRole::Primary:
        return text;
    case ColourRole::Secondary:
        return mix(text, window, dark ? 0.38 : 0.45);
    case ColourRole::Accent: {
        QColor accent = palette.color(QPalette::Highlight);
        // Highlights are made for filled selections; as text on a dark card they need more light.
        if (dark && accent.lightnessF() < 0.6) {
            accent = accent.lighter(135);
        }
        return accent;
    }
    case ColourRole::ControlBackground: {
        // Like the desktop's control background: the base of text fields, lifted off the window.
        const QColor base = palette.color(QPalette::Base);
        if (std::abs(base.lightnessF() - window.lightnessF()) < 0.03) {
            return dark ? window.lighter(125) : mix(window, Qt::white, 0.7);
        }
        return base;
    }
    case ColourRole::WindowBackground:
        return window;
    case ColourRole::Separator:
        return mix(window, text, dark ? 0.22 : 0.15);
    case ColourRole::Error:
        return dark ? QColor(0xff, 0x6b, 0x61) : QColor(0xc4, 0x2b, 0x1c);
    }
    return text;
}

QIcon symbol(const QString& name)
{
    initSymbolResources();
    const QString bundledPath = QStringLiteral(":/tramlo/symbols/%1.svg").arg(name);
    const QIcon bundled = QFile::exists(bundledPath) ? QIcon(bundledPath) : QIcon();
    for (const QString& themeName : themeNames(name)) {
        if (QIcon::hasThemeIcon(themeName)) {
            return QIcon::fromTheme(themeName, bundled);
        }
    }
    return bundled;
}

QPixmap tintedSymbol(const QString& name, const QColor& colour, int size, qreal devicePixelRatio)
{
    const QPixmap source = symbol(name).pixmap(QSize(size, size), devicePixelRatio);
    if (source.isNull()) {
        return source;
    }
    QPixmap tinted(source.size());
    tinted.setDevicePixelRatio(source.devicePixelRatio());
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.drawPixmap(0, 0, source);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(), tinted.size()), colour);
    return tinted;
}

PlaceholderView::PlaceholderView(const QString& symbolName,
                                 const QString& title,
                                 const QString& description,
                                 QWidget* parent)
    : QWidget(parent)
    , m_symbolName(symbolName)
    , m_symbol(new QLabel(this))
    , m_title(new QLabel(title, this))
    , m_description(new QLabel(description, this))
{
    m_symbol->setAlignment(Qt::AlignCenter);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    m_title->setTextFormat(Qt::PlainText);
    m_description->setTextFormat(Qt::PlainText);
    m_symbol->setAccessibleName(QString());
    setAccessibleName(title);
    setAccessibleDescription(description);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(placeholderSpacing);
    layout->addStretch(1);
    layout->addWidget(m_symbol);
    layout->addSpacing(placeholderSpacing);
    layout->addWidget(m_title);
    layout->addWidget(m_description);
    layout->addStretch(1);
    applyStyle();
}

PlaceholderView::~PlaceholderView() = default;

QString PlaceholderView::title() const
{
    return m_title->text();
}

QString PlaceholderView::description() const
{
    return m_description->text();
}

void PlaceholderView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::ApplicationFontChange) {
        applyStyle();
    }
}

void PlaceholderView::applyStyle()
{
    const QColor secondary = roleColour(ColourRole::Secondary, palette());
    m_symbol->setPixmap(
        tintedSymbol(m_symbolName, secondary, placeholderSymbolSize, devicePixelRatioF()));
    m_title->setFont(roleFont(FontRole::Title2, QFont::DemiBold));
    m_description->setFont(roleFont(FontRole::Body));
    QPalette descriptionPalette = m_description->palette();
    descriptionPalette.setColor(QPalette::WindowText, secondary);
    m_description->setPalette(descriptionPalette);
}

} // namespace tramlo::ui
