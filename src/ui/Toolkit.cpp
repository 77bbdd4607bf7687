#include "Toolkit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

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
        {QStringLiteral("arrow.clockwise"), {QStringLiteral("view-refresh")}},
        // The action of deleting, not the trash place ("user-trash" is a recycle bin on some
        // themes).
        {QStringLiteral("trash"), {QStringLiteral("edit-delete")}},
        {QStringLiteral("doc.text"), {QStringLiteral("text-x-generic")}},
        // Themes have no newspaper: their document and feed icons are blank pages, so the
        // bundled drawing is always used.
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
        // Read on the cards and on the sidebar's shade of the window alike.
        return readableOn(readableOn(mix(text, window, dark ? 0.38 : 0.45),
                                     roleColour(ColourRole::ControlBackground, palette)),
                          mix(window, text, 0.05));
    case ColourRole::Accent: {
        QColor accent = palette.color(QPalette::Highlight);
        // Highlights are made for filled selections; as text on a dark card they need more light.
        if (dark && accent.lightnessF() < 0.6) {
            accent = accent.lighter(135);
        }
        // As text (links) the accent must read on the cards and on the window.
        return readableOn(readableOn(accent, roleColour(ColourRole::ControlBackground, palette)),
                          window);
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
        return readableOn(dark ? QColor(0xff, 0x6b, 0x61) : QColor(0xc4, 0x2b, 0x1c), window);
    }
    return text;
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& colour) {
        const auto channel = [](float value) {
            return value <= 0.03928F ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
               0.0722 * channel(colour.blueF());
    };
    const double first = luminance(a) + 0.05;
    const double second = luminance(b) + 0.05;
    return std::max(first, second) / std::min(first, second);
}

QColor readableOn(const QColor& colour, const QColor& background, double ratio)
{
    // Small steps towards black or white keep the hue; the first that reads is taken.
    const QColor target = background.lightnessF() < 0.5 ? QColor(Qt::white) : QColor(Qt::black);
    QColor shown = colour;
    for (int step = 1; step <= 20 && contrastRatio(shown, background) < ratio; ++step) {
        shown = mix(colour, target, step / 20.0);
    }
    return shown;
}

QColor selectionFill(const QPalette& palette)
{
    const QColor text = palette.color(QPalette::HighlightedText);
    const QColor fill = palette.color(QPalette::Highlight);
    // The fill moves away from the text's lightness until the text reads on it.
    return readableOn(fill, text);
}

QString boundedTitle(const QString& title)
{
    if (title.size() <= titleLayoutLimit) {
        return title;
    }
    qsizetype end = titleLayoutLimit;
    if (title.at(end - 1).isHighSurrogate()) {
        --end; // never half a character
    }
    return title.left(end) + QChar(0x2026);
}

QString isolatedTitle(const QString& title)
{
    constexpr char16_t firstStrongIsolate = 0x2068;
    constexpr char16_t popDirectionalIsolate = 0x2069;
    const QList<uint> codePoints = title.toUcs4();
    const bool canReorder = std::any_of(codePoints.begin(), codePoints.end(), [](uint c) {
        switch (QChar::direction(char32_t(c))) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI:
        case QChar::DirB:
            return true;
        default:
            return false;
        }
    });
    if (!canReorder) {
        return title; // left to right throughout: it reads the same either way
    }
    QString out;
    out.reserve(title.size() + 4);
    out += QChar(firstStrongIsolate);
    int open = 0; // the title's own isolates not yet closed
    for (const QChar c : title) {
        switch (c.direction()) {
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
            ++open;
            break;
        case QChar::DirPDI:
            if (open == 0) {
                continue; // it would close ours
            }
            --open;
            break;
        case QChar::DirB:
            out += u' '; // a paragraph's end ends every isolate
            continue;
        default:
            break;
        }
        out += c;
    }
    // Closing ours also ends any override or embedding still open inside it.
    out += QString(open + 1, QChar(popDirectionalIsolate));
    return out;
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

QString relativeTimeText(const QDateTime& then, const QDateTime& now)
{
    const qint64 seconds = std::max<qint64>(0, then.secsTo(now));
    constexpr qint64 minute = 60;
    constexpr qint64 hour = 60 * minute;
    constexpr qint64 day = 24 * hour;
    const auto tr = [](const char* text) {
        return QCoreApplication::translate("Toolkit", text);
    };
    if (seconds < minute) {
        return tr("just now");
    }
    // English plurals by hand: without a translation Qt would print "5 minute(s)".
    const auto count = [&](qint64 amount, const char* one, const char* many) {
        return amount == 1 ? tr(one) : tr(many).arg(amount);
    };
    if (seconds < hour) {
        return count(seconds / minute, "1 minute ago", "%1 minutes ago");
    }
    if (seconds < day) {
        return count(seconds / hour, "1 hour ago", "%1 hours ago");
    }
    return count(seconds / day, "1 day ago", "%1 days ago");
}

bool isContextMenuKey(const QKeyEvent& event)
{
    return (event.key() == Qt::Key_Menu && event.modifiers() == Qt::NoModifier) ||
           (event.key() == Qt::Key_F10 && event.modifiers() == Qt::ShiftModifier);
}

QString searchKey(const QString& text)
{
    // Plain ASCII, as most titles and excerpts are, has nothing to decompose and no marks: the
    // same key, lowered, at a fraction of the cost (a long list's first search folds every post).
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
        QString key(text.size(), Qt::Uninitialized);
        std::transform(text.cbegin(), text.cend(), key.begin(), [](QChar c) {
            const char16_t unit = c.unicode();
            return QChar(unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit);
        });
        return key;
    }
    // Decomposed, the accents are marks of their own and can be left out.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString key;
    key.reserve(decomposed.size());
    for (const QChar character : decomposed) {
        if (!character.isMark()) {
            key.append(character);
        }
    }
    return key.toCaseFolded();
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

void PlaceholderView::setTexts(const QString& title, const QString& description)
{
    m_title->setText(title);
    m_description->setText(description);
    setAccessibleName(title);
    setAccessibleDescription(description);
}

QPushButton* PlaceholderView::setButton(const QString& text)
{
    if (text.isEmpty()) {
        delete m_button;
        m_button = nullptr;
        return nullptr;
    }
    if (!m_button) {
        m_button = new QPushButton(this);
        auto* layout = static_cast<QVBoxLayout*>(this->layout());
        // Under the description, before the closing stretch.
        layout->insertSpacing(layout->count() - 1, placeholderSpacing);
        layout->insertWidget(layout->count() - 1, m_button, 0, Qt::AlignHCenter);
    }
    m_button->setText(text);
    return m_button;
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
