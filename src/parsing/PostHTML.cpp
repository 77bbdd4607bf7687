// The walk over a post parsed by libxml2 that writes back what PostAllowList keeps, cutting a long
// post into pieces that stand alone.

#include "PostHTML.h"

#include "EntryContent.h"
#include "MarkupLimits.h"
#include "PostAllowList.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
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
// A piece of a long post shown at once; and the longest run of characters without a break.
constexpr std::size_t pieceBytes = 4 * 1024;
// A table's rows cost the text engine several times what paragraphs of the same size do: a long
// table is cut into smaller pieces.
constexpr std::size_t tablePieceBytes = 1024;
constexpr int maxUnbrokenRun = 200;
// Even with break points, laying out a megabyte-long "word" stalls the window for most of a
// second: beyond this many characters without white space, the pane shows an ellipsis (the
// store keeps the whole text).
constexpr int maxShownWord = 10'000;

struct DocumentDeleter
{
    void operator()(xmlDocPtr document) const { xmlFreeDoc(document); }
};

std::string_view nameOf(xmlNodePtr node)
{
    return reinterpret_cast<const char*>(node->name);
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

class Cleaner
{
public:
    explicit Cleaner(const QUrl& base)
        : m_base(base)
    {}

    void run(xmlNodePtr first);

    CleanPost take()
    {
        CleanPost clean{.html = {}, .images = std::move(m_images), .pieces = {}};
        // The pieces as offsets into the UTF-16 text: cut where the UTF-8 text was cut.
        std::size_t from = 0;
        for (const qsizetype cut : m_cuts) {
            if (std::size_t(cut) >= m_out.size()) {
                break; // a cut after the last block leaves nothing to follow
            }
            clean.pieces.push_back(
                QString::fromUtf8(m_out.data() + from, qsizetype(std::size_t(cut) - from)));
            from = std::size_t(cut);
        }
        clean.pieces.push_back(
            QString::fromUtf8(m_out.data() + from, qsizetype(m_out.size() - from)));
        for (const QString& piece : clean.pieces) {
            clean.html += piece;
        }
        if (clean.pieces.size() == 1) {
            clean.pieces.clear();
        }
        return clean;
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

    void appendTextBreakable(const char* utf8);
    void cutIfDue(std::string_view closedName);

    struct Open
    {
        std::string_view name;
        std::string startTag;
    };

    QUrl m_base;
    std::string m_out;
    std::vector<PostImage> m_images;
    std::vector<Open> m_open;      // elements written and still open, outermost first
    std::vector<qsizetype> m_cuts; // where the markup may be cut into pieces that stand alone
    std::size_t m_lastCut = 0;
    int m_preDepth = 0; // inside pre, white space and lines are the author's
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
            appendTextBreakable(reinterpret_cast<const char*>(node->content));
        }
        return false;
    }
    if (node->type != XML_ELEMENT_NODE) {
        return false; // comments, processing instructions
    }
    const std::string_view name = nameOf(node);
    switch (postElementKind(name)) {
    case PostElementKind::Dropped:
        return false;
    case PostElementKind::Unwrapped:
        return true;
    case PostElementKind::Kept:
        break;
    }
    if (name == "img") {
        writeImage(node);
        return false;
    }
    if (m_open.size() >= std::size_t(maxNesting)) {
        return !isVoidPostElement(name);
    }
    const std::size_t start = m_out.size();
    writeStartTag(node, name);
    if (isVoidPostElement(name)) {
        return false;
    }
    wroteTag = true;
    m_open.push_back({name, m_out.substr(start)});
    if (name == "pre") {
        ++m_preDepth;
    }
    return true;
}

void Cleaner::leave(xmlNodePtr node, bool wroteTag)
{
    if (!wroteTag) {
        return;
    }
    const std::string_view name = nameOf(node);
    m_open.pop_back();
    if (name == "pre") {
        --m_preDepth;
    }
    m_out += "</";
    m_out += name;
    m_out += '>';
    cutIfDue(name);
}

// Long posts are shown a piece at a time, so that no one step of laying them out stalls the
// window: after a block, once enough markup has gathered, the elements still open are closed
// and opened again. Only where that changes nothing a reader sees: between blocks directly in
// a div or a table's rows (a long table becomes several tables of the same columns), never in
// a list (its numbering) or a quotation.
void Cleaner::cutIfDue(std::string_view closedName)
{
    static constexpr std::string_view blocks[] = {"p",
                                                  "div",
                                                  "h1",
                                                  "h2",
                                                  "h3",
                                                  "h4",
                                                  "h5",
                                                  "h6",
                                                  "ul",
                                                  "ol",
                                                  "dl",
                                                  "table",
                                                  "tr",
                                                  "blockquote",
                                                  "pre",
                                                  "figure"};
    const bool inTable = std::any_of(
        m_open.begin(), m_open.end(), [](const Open& open) { return open.name == "table"; });
    if (m_out.size() - m_lastCut < (inTable ? tablePieceBytes : pieceBytes) ||
        std::find(std::begin(blocks), std::end(blocks), closedName) == std::end(blocks)) {
        return;
    }
    static constexpr std::string_view splittable[] = {"div", "table", "thead", "tbody", "tfoot"};
    for (const Open& open : m_open) {
        if (std::find(std::begin(splittable), std::end(splittable), open.name) ==
            std::end(splittable)) {
            return;
        }
    }
    for (auto it = m_open.rbegin(); it != m_open.rend(); ++it) {
        m_out += "</";
        m_out += it->name;
        m_out += '>';
    }
    m_cuts.push_back(qsizetype(m_out.size()));
    m_lastCut = m_out.size();
    for (const Open& open : m_open) {
        m_out += open.startTag;
    }
}

// Text, escaped; a run without a break point gets one (U+200B ZERO WIDTH SPACE) every
// maxUnbrokenRun characters, between two characters of their own: laying out a megabyte
// without one takes the text engine most of a minute.
void Cleaner::appendTextBreakable(const char* utf8)
{
    const std::string_view text(utf8);
    if (m_preDepth > 0 || text.size() <= std::size_t(maxUnbrokenRun)) {
        appendText(m_out, text);
        return;
    }
    const QString decoded = QString::fromUtf8(text.data(), qsizetype(text.size()));
    QString broken;
    broken.reserve(decoded.size() + decoded.size() / maxUnbrokenRun + 1);
    int run = 0;  // characters since the last break point
    int word = 0; // characters since the last white space
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        const QChar c = decoded[i];
        if (c.isSpace()) {
            run = 0;
            word = 0;
        } else if (++word > maxShownWord) {
            if (word == maxShownWord + 1) {
                broken += QChar(0x2026); // the rest of a "word" no one reads is left out
            }
            continue;
        } else if (++run > maxUnbrokenRun && !c.isLowSurrogate() && !c.isMark()) {
            broken += QChar(0x200B);
            run = 1;
        }
        broken += c;
    }
    const QByteArray bytes = broken.toUtf8();
    appendText(m_out, std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

void Cleaner::writeStartTag(xmlNodePtr node, std::string_view name)
{
    m_out += '<';
    m_out += name;
    if (name == "a") {
        const QUrl href =
            checkedPostURL(attribute(node, "href"), m_base, {"http", "https", "mailto"});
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
    if (isPostLanguageTag(lang)) {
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
    PostImage image{.url = {}, .bytes = inlinePostImage(src), .alt = alt};
    if (image.bytes.isEmpty()) {
        image.url = checkedPostURL(src, m_base, {"http", "https"});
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
