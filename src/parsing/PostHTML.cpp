#include "PostHTML.h"

#include "EntryContent.h"
#include "MarkupLimits.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <array>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace tramlo::parsing {

namespace {

// Deeper elements are replaced by their content: no post needs more, and the pane's layout of
// nested blocks costs with the depth.
constexpr int maxNesting = 64;
constexpr int maxCellSpan = 1000;
constexpr qsizetype maxLanguageTagLength = 35;

struct DocumentDeleter
{
    void operator()(xmlDocPtr document) const { xmlFreeDoc(document); }
};

enum class Kind {
    Kept,    // written with its allowed attributes
    Dropped, // gone with everything inside it
    Unwrapped,
};

std::string_view nameOf(xmlNodePtr node)
{
    return reinterpret_cast<const char*>(node->name);
}

// libxml2's HTML parser gives element names in lower case.
Kind kindOf(std::string_view name)
{
    static constexpr std::string_view kept[] = {
        "a",     "abbr",   "b",   "blockquote", "br",    "caption",    "cite",   "code",  "dd",
        "del",   "div",    "dl",  "dt",         "em",    "figcaption", "figure", "h1",    "h2",
        "h3",    "h4",     "h5",  "h6",         "hr",    "i",          "img",    "ins",   "kbd",
        "li",    "mark",   "ol",  "p",          "pre",   "q",          "s",      "samp",  "small",
        "span",  "strong", "sub", "sup",        "table", "tbody",      "td",     "tfoot", "th",
        "thead", "tr",     "u",   "ul",         "var"};
    static constexpr std::string_view dropped[] = {
        "applet", "base",  "button", "canvas", "dialog", "form", "frame",    "frameset", "head",
        "iframe", "input", "link",   "map",    "math",   "meta", "noembed",  "noframes", "object",
        "option", "param", "script", "select", "style",  "svg",  "template", "textarea"};
    for (std::string_view allowed : kept) {
        if (allowed == name) {
            return Kind::Kept;
        }
    }
    for (std::string_view gone : dropped) {
        if (gone == name) {
            return Kind::Dropped;
        }
    }
    if (name == "title" || name == "noscript") {
        return Kind::Dropped;
    }
    // The rest give their content only. That includes embed, source and track: void in HTML, but
    // libxml2 (an HTML 4 parser) hands them the text that follows, which is the post's own.
    return Kind::Unwrapped;
}

bool isVoid(std::string_view name)
{
    return name == "br" || name == "hr" || name == "img";
}

QString attribute(xmlNodePtr node, const char* name)
{
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) {
        return {};
    }
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

void appendText(std::string& out, std::string_view text)
{
    appendEscapedHTML(out, QByteArrayView(text.data(), qsizetype(text.size())));
}

void appendAttribute(std::string& out, std::string_view name, const QString& value)
{
    out += ' ';
    out += name;
    out += "=\"";
    const QByteArray utf8 = value.toUtf8();
    appendEscapedHTML(out, utf8, true);
    out += '"';
}

// An address as written, resolved; empty unless its scheme is one of `schemes`.
QUrl checkedURL(const QString& written,
                const QUrl& base,
                std::initializer_list<const char*> schemes)
{
    const QString trimmed = written.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    QUrl url(trimmed, QUrl::TolerantMode);
    if (!url.isValid()) {
        return {};
    }
    if (url.isRelative()) {
        url = base.resolved(url);
    }
    const QString scheme = url.scheme().toLower();
    for (const char* allowed : schemes) {
        if (scheme == QLatin1StringView(allowed)) {
            return url;
        }
    }
    return {};
}

// The bytes of a data: address that is a bitmap image of at most maxInlineImageBytes; empty for
// anything else. SVG is a document, not a bitmap: refused.
QByteArray inlineImage(const QString& written)
{
    const QString text = written.trimmed();
    if (!text.startsWith(u"data:", Qt::CaseInsensitive)) {
        return {};
    }
    const qsizetype comma = text.indexOf(u',');
    if (comma < 0) {
        return {};
    }
    const QString header = text.mid(5, comma - 5).toLower().remove(u' ');
    static const std::array<QLatin1StringView, 5> types = {QLatin1StringView("image/png"),
                                                           QLatin1StringView("image/jpeg"),
                                                           QLatin1StringView("image/gif"),
                                                           QLatin1StringView("image/webp"),
                                                           QLatin1StringView("image/bmp")};
    bool isBitmap = false;
    for (const QLatin1StringView type : types) {
        isBitmap = isBitmap || header == type + QLatin1StringView(";base64");
    }
    const qsizetype encodedSize = text.size() - comma - 1;
    if (!isBitmap || encodedSize / 4 * 3 > maxInlineImageBytes + 3) {
        return {};
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        text.mid(comma + 1).toLatin1(),
        QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() > maxInlineImageBytes) {
        return {};
    }
    return decoded.decoded;
}

bool isLanguageTag(const QString& text)
{
    if (text.isEmpty() || text.size() > maxLanguageTagLength) {
        return false;
    }
    for (const QChar c : text) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'-') {
            return false;
        }
    }
    return true;
}

class Cleaner
{
public:
    explicit Cleaner(const QUrl& base)
        : m_base(base)
    {}

    void run(xmlNodePtr first);

    CleanPost take()
    {
        return CleanPost{.html = QString::fromStdString(m_out), .images = std::move(m_images)};
    }

private:
    struct Frame
    {
        xmlNodePtr node;
        bool wroteTag;
    };

    // Writes the start of the node; true when its children are to be walked.
    bool enter(xmlNodePtr node, bool& wroteTag);
    void leave(xmlNodePtr node, bool wroteTag);
    void writeStartTag(xmlNodePtr node, std::string_view name);
    void writeImage(xmlNodePtr node);
    void writeCommonAttributes(xmlNodePtr node);

    QUrl m_base;
    std::string m_out;
    std::vector<PostImage> m_images;
    int m_depth = 0; // elements written and still open
};

void Cleaner::run(xmlNodePtr first)
{
    std::vector<Frame> open;
    xmlNodePtr node = first;
    while (node) {
        bool wroteTag = false;
        if (enter(node, wroteTag) && node->children) {
            open.push_back({node, wroteTag});
            node = node->children;
            continue;
        }
        leave(node, wroteTag);
        // Next sibling, else up to the first ancestor with one, closing each on the way.
        while (!node->next && !open.empty()) {
            node = open.back().node;
            leave(node, open.back().wroteTag);
            open.pop_back();
        }
        node = node->next;
    }
}

bool Cleaner::enter(xmlNodePtr node, bool& wroteTag)
{
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
        if (node->content) {
            appendText(m_out, reinterpret_cast<const char*>(node->content));
        }
        return false;
    }
    if (node->type != XML_ELEMENT_NODE) {
        return false; // comments, processing instructions
    }
    const std::string_view name = nameOf(node);
    switch (kindOf(name)) {
    case Kind::Dropped:
        return false;
    case Kind::Unwrapped:
        return true;
    case Kind::Kept:
        break;
    }
    if (name == "img") {
        writeImage(node);
        return false;
    }
    if (m_depth >= maxNesting) {
        return !isVoid(name);
    }
    writeStartTag(node, name);
    if (isVoid(name)) {
        return false;
    }
    wroteTag = true;
    ++m_depth;
    return true;
}

void Cleaner::leave(xmlNodePtr node, bool wroteTag)
{
    if (!wroteTag) {
        return;
    }
    --m_depth;
    m_out += "</";
    m_out += nameOf(node);
    m_out += '>';
}

void Cleaner::writeStartTag(xmlNodePtr node, std::string_view name)
{
    m_out += '<';
    m_out += name;
    if (name == "a") {
        const QUrl href = checkedURL(attribute(node, "href"), m_base, {"http", "https", "mailto"});
        if (!href.isEmpty()) {
            appendAttribute(m_out, "href", href.toString(QUrl::FullyEncoded));
        }
    } else if (name == "td" || name == "th") {
        for (const char* span : {"colspan", "rowspan"}) {
            bool isNumber = false;
            const int value = attribute(node, span).trimmed().toInt(&isNumber);
            if (isNumber && value > 1 && value <= maxCellSpan) {
                appendAttribute(m_out, span, QString::number(value));
            }
        }
    }
    writeCommonAttributes(node);
    m_out += '>';
}

void Cleaner::writeCommonAttributes(xmlNodePtr node)
{
    const QString dir = attribute(node, "dir").trimmed().toLower();
    if (dir == u"ltr" || dir == u"rtl" || dir == u"auto") {
        appendAttribute(m_out, "dir", dir);
    }
    const QString lang = attribute(node, "lang").trimmed();
    if (isLanguageTag(lang)) {
        appendAttribute(m_out, "lang", lang);
    }
    const QString title = attribute(node, "title");
    if (!title.isEmpty()) {
        appendAttribute(m_out, "title", title);
    }
}

void Cleaner::writeImage(xmlNodePtr node)
{
    const QString alt = attribute(node, "alt");
    const QString src = attribute(node, "src");
    PostImage image{.url = {}, .bytes = inlineImage(src), .alt = alt};
    if (image.bytes.isEmpty()) {
        image.url = checkedURL(src, m_base, {"http", "https"});
    }
    if ((image.bytes.isEmpty() && image.url.isEmpty()) ||
        m_images.size() >= std::size_t(maxImagesPerPost)) {
        const QByteArray text = alt.toUtf8();
        appendText(m_out, std::string_view(text.constData(), std::size_t(text.size())));
        return;
    }
    m_out += "<img";
    appendAttribute(m_out, "src", postImageName(int(m_images.size())).toString());
    if (!alt.isEmpty()) {
        appendAttribute(m_out, "alt", alt);
    }
    writeCommonAttributes(node);
    m_out += '>';
    m_images.push_back(std::move(image));
}

xmlNodePtr childNamed(xmlNodePtr parent, std::string_view name)
{
    for (xmlNodePtr child = parent ? parent->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && nameOf(child) == name) {
            return child;
        }
    }
    return nullptr;
}

} // namespace

QUrl postImageName(int index)
{
    return QUrl(QStringLiteral("tramlo-image:%1").arg(index));
}

CleanPost cleanPostHTML(const QString& html, const QUrl& base)
{
    if (html.trimmed().isEmpty()) {
        return {};
    }
    const QByteArray bytes = limitMarkup(html.toUtf8());
    if (bytes.size() > std::numeric_limits<int>::max()) {
        return {};
    }
    // libxml2 sets up its globals on first use, and that first use must not race.
    static const bool libxml2Ready = (xmlInitParser(), true);
    Q_UNUSED(libxml2Ready);
    const std::unique_ptr<xmlDoc, DocumentDeleter> document(
        htmlReadMemory(bytes.constData(),
                       static_cast<int>(bytes.size()),
                       nullptr,
                       "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                           HTML_PARSE_NONET | HTML_PARSE_NODEFDTD));
    xmlNodePtr root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    xmlNodePtr body = childNamed(root, "body");
    Cleaner cleaner(base);
    if (body && body->children) {
        cleaner.run(body->children);
    }
    return cleaner.take();
}

QString storedContentHTML(const QString& html)
{
    // UTF-16 holds at most three UTF-8 bytes per unit: a shorter text cannot be over the limit.
    if (html.size() * 3 <= maxStoredContentBytes) {
        return html;
    }
    const QByteArray utf8 = html.toUtf8();
    if (utf8.size() <= maxStoredContentBytes) {
        return html;
    }
    qsizetype cut = maxStoredContentBytes;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) {
        --cut; // not inside a character
    }
    // Not inside a tag: back to the '<' of a tag still open at the cut.
    const qsizetype open = utf8.lastIndexOf('<', cut - 1);
    const qsizetype close = open >= 0 ? utf8.indexOf('>', open) : -1;
    if (open >= 0 && (close < 0 || close >= cut)) {
        cut = open;
    }
    return QString::fromUtf8(utf8.constData(), cut);
}

} // namespace tramlo::parsing
