#include "RSSParser.h"

#include "DateReader.h"
#include "DescriptionText.h"
#include "EntryContent.h"
#include "FeedVocabulary.h"
#include "XMLEventSource.h"

#include <array>
#include <string>

namespace tramlo::parsing {

namespace {

enum class Format {
    None,
    RSS,
    RDF,
    Atom
};

// How a text element's content reads: plain text, HTML source (escaped, CDATA or naked
// child elements), or inline XHTML whose text is literal; Ignored for out-of-line content.
enum class TextKind {
    Plain,
    HTML,
    XHTML,
    Ignored
};

// The texts an entry (or the feed) collects; each keeps its first non-blank occurrence.
enum class Slot {
    Title,
    Link,
    Guid,
    Id,
    Description,
    Encoded,
    Summary,
    Content,
    MediaDescription,
    PubDate,
    Published,
    Updated,
    DCDate,
    FeedTitle,
    FallbackTitle,
    ChannelLink,
    FeedIcon,
    FeedLogo,
    Author,  // RSS author, Atom author/name
    Creator, // dc:creator
    FeedAuthor,
    ImageURL,
};
constexpr size_t slotCount = static_cast<size_t>(Slot::ImageURL) + 1;

enum class Role {
    Root,
    Channel,
    Entry,
    MediaGroup,
    Image,
    Author, // an Atom author (or contributor: Other), whose name is the one read
    Other
};

struct CapturedText
{
    std::string text; // UTF-8, as collected; for HTML and XHTML with child tags rebuilt
    TextKind kind = TextKind::Plain;
    bool present = false;
    QUrl base; // the xml:base in scope where it was written
};

// The alternate links an Atom entry or feed names, in document order.
struct AlternateLinks
{
    QString html; // first alternate link of an HTML type (or none given)
    QString any;  // first alternate link of any type

    QString best() const { return html.isEmpty() ? any : html; }
};

struct EntryDraft
{
    std::array<CapturedText, slotCount> fields;
    QUrl base; // in scope at the entry's start
    QUrl linkBase;
    std::vector<ParsedEnclosure> enclosures;
    bool guidIsPermaLink = true;
    AlternateLinks alternates;
};

// The feed-level links, each the first non-blank one, resolved where it was written.
struct FeedLinks
{
    QString channelLink;
    QString atomIcon;
    QString atomLogo;
    QString imageURL;
    AlternateLinks alternates;
};

struct Capture
{
    Slot slot = Slot::Title;
    TextKind kind = TextKind::Plain;
    int nested = 0;   // open child elements inside the captured element
    std::string text; // grows by many small chunks: std::string's append is the cheap one
    QUrl base;
    bool isPermaLink = true;
};

QString fromUTF8(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString trimmedText(const std::string& utf8)
{
    return fromUTF8(utf8).trimmed();
}

// Whether the text is empty once trimmed. An ASCII character answers without building the
// string (a description is long); past the first non-ASCII byte, QString's white space decides.
bool isBlank(const CapturedText& field)
{
    if (!field.present) {
        return true;
    }
    for (const char c : field.text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            return trimmedText(field.text).isEmpty();
        }
        if (!QChar::isSpace(byte)) {
            return false;
        }
    }
    return true;
}

// An Atom text construct's kind, from its type (and the mode Atom 0.3 used).
TextKind atomTextKind(const XMLAttributes& attributes, bool isContent)
{
    const QString type = mediaType(attributes.value("type"));
    const QString mode = lowerTrimmed(attributes.value("mode"));
    if (mode == u"base64") {
        return TextKind::Ignored; // Atom 0.3's encoded binary content
    }
    if (type.isEmpty() || type == u"text" || type == u"text/plain") {
        return TextKind::Plain;
    }
    if (type == u"html" || type == u"text/html") {
        return mode == u"xml" ? TextKind::XHTML : TextKind::HTML;
    }
    if (type == u"xhtml" || type == u"application/xhtml+xml") {
        return mode == u"escaped" ? TextKind::HTML : TextKind::XHTML;
    }
    if (!isContent || type.startsWith(u"text/")) {
        return TextKind::Plain;
    }
    return TextKind::Ignored; // base64 or other media: no text to show
}

// A child element of HTML or XHTML text as markup again, with its attributes (an image's
// address, a link's target); the names local, as an HTML reader expects them.
void appendStartTag(std::string& out, const XMLName& name, const XMLAttributes& attributes)
{
    out.append(1, '<').append(name.localName.data(), std::size_t(name.localName.size()));
    for (int i = 0; i < attributes.count(); ++i) {
        out.append(1, ' ');
        if (const QByteArrayView prefix = attributes.prefixAt(i); !prefix.isEmpty()) {
            out.append(prefix.data(), std::size_t(prefix.size())).append(1, ':');
        }
        const QByteArrayView local = attributes.localNameAt(i);
        out.append(local.data(), std::size_t(local.size())).append("=\"");
        appendEscapedHTML(out, attributes.valueAt(i).toUtf8(), true);
        out.append(1, '"');
    }
    out.append(1, '>');
}

} // namespace

struct RSSParser::Private : XMLEventHandler
{
    DateReader dates;
    QUrl documentBase;

    Format format = Format::None;
    ParsedFeed feed;
    bool sawFeedTitle = false;
    std::optional<QString> fallbackTitle;
    FeedLinks feedLinks;
    QString feedAuthor; // an Atom feed's author: its entries' author when they name none

    std::vector<Role> roles;
    std::vector<std::pair<size_t, QUrl>> bases; // (depth, xml:base in scope below it)
    int entryDepth = 0;
    bool entryIsAtom = false;
    EntryDraft entry;
    std::optional<Capture> capture;

    void startElement(const XMLName& name, const XMLAttributes& attributes) override;
    void endElement(const XMLName& name) override;
    void characters(QByteArrayView utf8) override;

    QUrl currentBase() const { return bases.empty() ? documentBase : bases.back().second; }

    void pushBase(const XMLAttributes& attributes);
    Role startTopLevel(Vocabulary vocabulary,
                       QByteArrayView local,
                       Role parent,
                       const XMLAttributes& attributes);
    void startEntryChild(Vocabulary vocabulary,
                         QByteArrayView local,
                         Role parent,
                         const XMLAttributes& attributes);
    void takeAtomLink(const XMLAttributes& attributes, AlternateLinks& links) const;
    void takeEnclosure(const std::optional<QString>& url, const XMLAttributes& attributes);
    void takeFeedLink(Slot slot, const QString& link);
    void begin(Slot slot, TextKind kind, bool isPermaLink = true);
    void finishCapture();
    void finishEntry();
    QString entryKeyOf(const ParsedEntry& parsed) const;
    void takeContent(ParsedEntry& parsed);

    QString textOf(const CapturedText& field) const;
    std::optional<QString> descriptionOf(std::initializer_list<Slot> precedence) const;
    std::optional<QDateTime> dateOf(std::initializer_list<Slot> precedence) const;
};

void RSSParser::Private::pushBase(const XMLAttributes& attributes)
{
    if (const std::optional<QString> base = attributes.value("xml:base")) {
        const QUrl written(base->trimmed());
        const QUrl above = currentBase();
        bases.emplace_back(roles.size(), above.isEmpty() ? written : above.resolved(written));
    }
}

void RSSParser::Private::startElement(const XMLName& name, const XMLAttributes& attributes)
{
    pushBase(attributes);
    if (capture) {
        ++capture->nested;
        if (capture->kind == TextKind::HTML || capture->kind == TextKind::XHTML) {
            appendStartTag(capture->text, name, attributes);
        }
        roles.push_back(Role::Other);
        return;
    }
    // A prefix the document never declared names no namespace we know: "media:title" without
    // xmlns:media is not RSS's title.
    const Vocabulary vocabulary = name.namespaceURI.isEmpty() && !name.prefix.isEmpty()
                                      ? Vocabulary::Other
                                      : vocabularyOf(name.namespaceURI);
    const QByteArrayView local = name.localName;
    if (roles.empty()) {
        if (vocabulary == Vocabulary::RSS && local == "rss") {
            format = Format::RSS;
        } else if (vocabulary == Vocabulary::RDF && local == "RDF") {
            format = Format::RDF;
        } else if (vocabulary == Vocabulary::Atom && local == "feed") {
            format = Format::Atom;
        }
        roles.push_back(Role::Root);
        return;
    }
    if (format == Format::None) {
        roles.push_back(Role::Other);
        return;
    }
    const Role parent = roles.back();
    if (parent == Role::Author) {
        roles.push_back(Role::Other);
        if (vocabulary == Vocabulary::Atom && local == "name") {
            begin(entryDepth > 0 ? Slot::Author : Slot::FeedAuthor, TextKind::Plain);
        }
        return;
    }
    if (parent == Role::Entry || parent == Role::MediaGroup) {
        startEntryChild(vocabulary, local, parent, attributes);
        return;
    }
    roles.push_back(startTopLevel(vocabulary, local, parent, attributes));
}

Role RSSParser::Private::startTopLevel(Vocabulary vocabulary,
                                       QByteArrayView local,
                                       Role parent,
                                       const XMLAttributes& attributes)
{
    const bool atom = format == Format::Atom;
    if (parent == Role::Image && vocabulary == Vocabulary::RSS && local == "url") {
        begin(Slot::ImageURL, TextKind::Plain);
        return Role::Other;
    }
    if (parent == Role::Root || parent == Role::Channel) {
        if (!atom && vocabulary == Vocabulary::RSS && local == "channel" && parent == Role::Root) {
            return Role::Channel;
        }
        if (!atom && vocabulary == Vocabulary::RSS && local == "item") {
            entry = EntryDraft();
            entry.base = currentBase();
            entryIsAtom = false;
            ++entryDepth;
            return Role::Entry;
        }
        if (atom && vocabulary == Vocabulary::Atom && local == "entry" && parent == Role::Root) {
            entry = EntryDraft();
            entry.base = currentBase();
            entryIsAtom = true;
            ++entryDepth;
            return Role::Entry;
        }
        if (atom && vocabulary == Vocabulary::Atom && parent == Role::Root) {
            if (local == "link") {
                takeAtomLink(attributes, feedLinks.alternates);
                return Role::Other;
            }
            if (local == "author") {
                return Role::Author;
            }
            if (local == "icon" || local == "logo") {
                begin(local == "icon" ? Slot::FeedIcon : Slot::FeedLogo, TextKind::Plain);
                return Role::Other;
            }
        }
        if (!atom && vocabulary == Vocabulary::RSS) {
            if (local == "link" && parent == Role::Channel) {
                begin(Slot::ChannelLink, TextKind::Plain);
                return Role::Other;
            }
            // RSS 2.0 nests the image in the channel; RSS 1.0 puts it beside the channel.
            if (local == "image") {
                return Role::Image;
            }
        }
        const bool isFeedTitle =
            local == "title" &&
            ((!atom && vocabulary == Vocabulary::RSS && parent == Role::Channel) ||
             (atom && vocabulary == Vocabulary::Atom && parent == Role::Root));
        if (isFeedTitle && !sawFeedTitle) {
            sawFeedTitle = true;
            begin(Slot::FeedTitle, atom ? atomTextKind(attributes, false) : TextKind::Plain);
            return Role::Other;
        }
    }
    if (entryDepth == 0 && local == "title" && !fallbackTitle &&
        (vocabulary == Vocabulary::RSS || vocabulary == Vocabulary::Atom)) {
        begin(Slot::FallbackTitle, TextKind::Plain);
    }
    return Role::Other;
}

// A child of an entry (or of its media:group): only these give the entry's fields.
void RSSParser::Private::startEntryChild(Vocabulary vocabulary,
                                         QByteArrayView local,
                                         Role parent,
                                         const XMLAttributes& attributes)
{
    roles.push_back(Role::Other);
    if (vocabulary == Vocabulary::Media) {
        if (local == "group" && parent == Role::Entry) {
            roles.back() = Role::MediaGroup;
        } else if (local == "description") {
            const bool html = lowerTrimmed(attributes.value("type")) == u"html";
            begin(Slot::MediaDescription, html ? TextKind::HTML : TextKind::Plain);
        }
        return;
    }
    if (parent != Role::Entry) {
        return;
    }
    if (vocabulary == Vocabulary::DublinCore && (local == "date" || local == "creator")) {
        begin(local == "date" ? Slot::DCDate : Slot::Creator, TextKind::Plain);
        return;
    }
    if (vocabulary == Vocabulary::Atom && local == "id") {
        begin(Slot::Id, TextKind::Plain); // an RSS item may carry atom:id too
        return;
    }
    if (entryIsAtom) {
        if (vocabulary != Vocabulary::Atom) {
            return;
        }
        if (local == "title") {
            begin(Slot::Title, atomTextKind(attributes, false));
        } else if (local == "link") {
            if (relationName(attributes.value("rel").value_or(QString())) == u"enclosure") {
                takeEnclosure(attributes.value("href"), attributes);
            } else {
                takeAtomLink(attributes, entry.alternates);
            }
        } else if (local == "author") {
            roles.back() = Role::Author;
        } else if (local == "summary") {
            begin(Slot::Summary, atomTextKind(attributes, false));
        } else if (local == "content") {
            const bool outOfLine = attributes.value("src").has_value();
            begin(Slot::Content, outOfLine ? TextKind::Ignored : atomTextKind(attributes, true));
        } else if (local == "published" || local == "issued") { // issued: Atom 0.3
            begin(Slot::Published, TextKind::Plain);
        } else if (local == "updated" || local == "modified") { // modified: Atom 0.3
            begin(Slot::Updated, TextKind::Plain);
        }
        return;
    }
    if (vocabulary == Vocabulary::Content && local == "encoded") {
        begin(Slot::Encoded, TextKind::HTML);
    } else if (vocabulary != Vocabulary::RSS) {
        return;
    } else if (local == "title") {
        begin(Slot::Title, TextKind::Plain);
    } else if (local == "link") {
        begin(Slot::Link, TextKind::Plain);
    } else if (local == "description") {
        begin(Slot::Description, TextKind::HTML);
    } else if (local == "pubDate") {
        begin(Slot::PubDate, TextKind::Plain);
    } else if (local == "author") {
        begin(Slot::Author, TextKind::Plain);
    } else if (local == "enclosure") {
        takeEnclosure(attributes.value("url"), attributes);
    } else if (local == "guid") {
        begin(
            Slot::Guid, TextKind::Plain, lowerTrimmed(attributes.value("isPermaLink")) != u"false");
    }
}

// The entry link is the first alternate link (rel alternate or none), preferring an HTML type;
// self, edit, replies, enclosure and the other rels never are.
void RSSParser::Private::takeAtomLink(const XMLAttributes& attributes, AlternateLinks& links) const
{
    if (!isAlternateRelation(attributes.value("rel"))) {
        return;
    }
    const std::optional<QString> href = attributes.value("href");
    const QString written = href ? href->trimmed() : QString();
    if (written.isEmpty()) {
        return;
    }
    const QString link = resolvedLink(written, currentBase());
    const QString type = mediaType(attributes.value("type"));
    const bool htmlType =
        type.isEmpty() || type == u"text/html" || type == u"application/xhtml+xml";
    if (htmlType && links.html.isEmpty()) {
        links.html = link;
    }
    if (links.any.isEmpty()) {
        links.any = link;
    }
}

void RSSParser::Private::takeEnclosure(const std::optional<QString>& url,
                                       const XMLAttributes& attributes)
{
    if (!url || entry.enclosures.size() >= std::size_t(maxEnclosuresPerEntry)) {
        return;
    }
    if (std::optional<ParsedEnclosure> enclosure =
            enclosureOf(*url,
                        attributes.value("type"),
                        positiveLength(attributes.value("length")),
                        currentBase())) {
        entry.enclosures.push_back(std::move(*enclosure));
    }
}

void RSSParser::Private::takeFeedLink(Slot slot, const QString& link)
{
    QString* target = nullptr;
    switch (slot) {
    case Slot::ChannelLink:
        target = &feedLinks.channelLink;
        break;
    case Slot::FeedIcon:
        target = &feedLinks.atomIcon;
        break;
    case Slot::FeedLogo:
        target = &feedLinks.atomLogo;
        break;
    case Slot::ImageURL:
        target = &feedLinks.imageURL;
        break;
    default:
        return;
    }
    if (target->isEmpty()) {
        *target = link;
    }
}

void RSSParser::Private::begin(Slot slot, TextKind kind, bool isPermaLink)
{
    capture = Capture{.slot = slot,
                      .kind = kind,
                      .nested = 0,
                      .text = {},
                      .base = currentBase(),
                      .isPermaLink = isPermaLink};
}

void RSSParser::Private::characters(QByteArrayView utf8)
{
    if (!capture) {
        return;
    }
    if (capture->kind == TextKind::XHTML) {
        appendEscapedHTML(capture->text, utf8); // literal text in markup that will be read as HTML
    } else {
        capture->text.append(utf8.data(), static_cast<size_t>(utf8.size()));
    }
}

void RSSParser::Private::endElement(const XMLName& name)
{
    if (capture && capture->nested > 0) {
        --capture->nested;
        if ((capture->kind == TextKind::HTML || capture->kind == TextKind::XHTML) &&
            !isVoidElement(name.localName)) {
            capture->text.append("</").append(name.localName.data(), name.localName.size());
            capture->text.append(1, '>');
        }
    } else if (capture) {
        finishCapture();
    } else if (!roles.empty() && roles.back() == Role::Entry) {
        finishEntry();
    }
    if (!roles.empty()) {
        roles.pop_back();
    }
    if (!bases.empty() && bases.back().first == roles.size()) {
        bases.pop_back();
    }
}

QString RSSParser::Private::textOf(const CapturedText& field) const
{
    switch (field.kind) {
    case TextKind::HTML:
    case TextKind::XHTML:
        return cleanDescription(fromUTF8(field.text));
    case TextKind::Plain:
        return trimmedText(field.text);
    case TextKind::Ignored:
        break;
    }
    return {};
}

void RSSParser::Private::finishCapture()
{
    Capture done = std::move(*capture);
    capture.reset();
    CapturedText captured{
        .text = std::move(done.text), .kind = done.kind, .present = true, .base = done.base};
    switch (done.slot) {
    case Slot::FeedTitle: {
        const QString title = textOf(captured);
        if (!title.isEmpty()) {
            feed.feedTitle = title;
        }
        return;
    }
    case Slot::FeedAuthor:
        if (feedAuthor.isEmpty()) {
            feedAuthor = authorText(fromUTF8(captured.text));
        }
        return;
    case Slot::FallbackTitle: {
        const QString title = textOf(captured);
        if (!title.isEmpty()) {
            fallbackTitle = title;
        }
        return;
    }
    case Slot::ChannelLink:
    case Slot::FeedIcon:
    case Slot::FeedLogo:
    case Slot::ImageURL:
        if (entryDepth == 0) {
            takeFeedLink(done.slot, resolvedLink(trimmedText(captured.text), done.base));
        }
        return;
    default:
        break;
    }
    if (entryDepth == 0 || captured.kind == TextKind::Ignored || isBlank(captured)) {
        return;
    }
    CapturedText& field = entry.fields[static_cast<size_t>(done.slot)];
    if (field.present) {
        return; // the first occurrence counts; a second is never joined to it
    }
    field = std::move(captured);
    if (done.slot == Slot::Link) {
        entry.linkBase = done.base;
    } else if (done.slot == Slot::Guid) {
        entry.guidIsPermaLink = done.isPermaLink;
    }
}

// The first description in precedence order that has text. One that cleans down to nothing
// gives way to the next; when none has text, a present one is the empty text.
std::optional<QString>
RSSParser::Private::descriptionOf(std::initializer_list<Slot> precedence) const
{
    std::optional<QString> result;
    for (const Slot slot : precedence) {
        const CapturedText& field = entry.fields[static_cast<size_t>(slot)];
        if (!field.present) {
            continue;
        }
        QString text = field.kind == TextKind::Plain ? collapseWhiteSpace(fromUTF8(field.text))
                                                     : textOf(field);
        if (!text.isEmpty()) {
            return text;
        }
        result = QStringLiteral("");
    }
    return result;
}

std::optional<QDateTime> RSSParser::Private::dateOf(std::initializer_list<Slot> precedence) const
{
    for (const Slot slot : precedence) {
        const CapturedText& field = entry.fields[static_cast<size_t>(slot)];
        if (!field.present) {
            continue;
        }
        // One date text at a time, never two joined; an unreadable one is taken as missing.
        if (std::optional<QDateTime> date = dates.read(trimmedText(field.text))) {
            return date;
        }
    }
    return std::nullopt;
}

QString RSSParser::Private::entryKeyOf(const ParsedEntry& parsed) const
{
    for (const Slot slot : {Slot::Guid, Slot::Id}) {
        const CapturedText& field = entry.fields[static_cast<size_t>(slot)];
        if (field.present) {
            return trimmedText(field.text); // present means not blank
        }
    }
    if (!parsed.link.isEmpty()) {
        return parsed.link;
    }
    return titleAndDateKey(parsed.title, parsed.pubDate);
}

// The whole post: the first of the entry's content texts, as HTML; its author; its enclosures.
void RSSParser::Private::takeContent(ParsedEntry& parsed)
{
    const std::initializer_list<Slot> contents =
        entryIsAtom
            ? std::initializer_list<Slot>{Slot::Content, Slot::Summary, Slot::MediaDescription}
            : std::initializer_list<Slot>{Slot::Encoded, Slot::Description, Slot::MediaDescription};
    QUrl base = entry.base;
    for (const Slot slot : contents) {
        const CapturedText& field = entry.fields[static_cast<size_t>(slot)];
        if (!field.present) {
            continue;
        }
        if (field.kind == TextKind::Plain) {
            parsed.contentHTML = boundedContent(escapedHTML(trimmedText(field.text)));
        } else {
            parsed.contentHTML = contentFromUTF8(field.text);
        }
        base = field.base;
        break;
    }
    parsed.contentBase = (base.isEmpty() ? documentBase : base).toString(QUrl::FullyEncoded);
    for (const Slot slot : {Slot::Author, Slot::Creator}) {
        const CapturedText& field = entry.fields[static_cast<size_t>(slot)];
        if (field.present) {
            parsed.author = authorText(fromUTF8(field.text));
            break;
        }
    }
    parsed.enclosures = std::move(entry.enclosures);
}

void RSSParser::Private::finishEntry()
{
    --entryDepth;
    if (feed.entries.size() >= size_t(maxEntriesPerDocument)) {
        ++feed.entriesLeftOut; // counted, not read: their text is never made into values
        return;
    }
    ParsedEntry parsed;
    const CapturedText& title = entry.fields[static_cast<size_t>(Slot::Title)];
    parsed.title = title.present ? textOf(title) : QString();
    if (parsed.title.isEmpty()) {
        parsed.title = QStringLiteral("Untitled");
    }
    if (entryIsAtom) {
        parsed.link = entry.alternates.best();
        parsed.description = descriptionOf({Slot::Summary, Slot::Content, Slot::MediaDescription});
        parsed.pubDate = dateOf({Slot::Published, Slot::Updated, Slot::DCDate});
    } else {
        const CapturedText& link = entry.fields[static_cast<size_t>(Slot::Link)];
        const CapturedText& guid = entry.fields[static_cast<size_t>(Slot::Guid)];
        if (link.present) {
            parsed.link = resolvedLink(trimmedText(link.text), entry.linkBase);
        } else if (guid.present && entry.guidIsPermaLink && isWebAddress(trimmedText(guid.text))) {
            parsed.link = trimmedText(guid.text);
        }
        parsed.description =
            descriptionOf({Slot::Description, Slot::Encoded, Slot::MediaDescription});
        parsed.pubDate = dateOf({Slot::PubDate, Slot::DCDate});
    }
    parsed.entryKey = entryKeyOf(parsed);
    takeContent(parsed);
    feed.entries.push_back(std::move(parsed));
}

RSSParser::RSSParser()
    : d(std::make_unique<Private>())
{}

RSSParser::~RSSParser() = default;

void RSSParser::parse(const QByteArray& document, const QUrl& baseURL)
{
    d->documentBase = baseURL;
    XMLEventSource source(*d);
    const bool readToTheEnd = source.parse(document);
    d->capture.reset();
    ParsedFeed& feed = d->feed;
    feed.isFeed = d->format != Format::None;
    // libxml2 had to recover, or the document stopped before its root closed (cut off, or past a
    // limit): what is missing may only be missing from this copy.
    feed.isDamaged = feed.isFeed && !readToTheEnd;
    if (!feed.feedTitle && !d->sawFeedTitle && feed.isFeed) {
        feed.feedTitle = d->fallbackTitle;
    }
    if (!feed.isFeed) {
        return;
    }
    const FeedLinks& links = d->feedLinks;
    if (d->format == Format::Atom) {
        // An Atom entry without an author has the feed's.
        for (ParsedEntry& entry : feed.entries) {
            if (entry.author.isEmpty()) {
                entry.author = d->feedAuthor;
            }
        }
        feed.homePage = links.alternates.best();
        feed.iconURL = links.atomIcon.isEmpty() ? links.atomLogo : links.atomIcon;
    } else {
        feed.homePage = links.channelLink;
        feed.iconURL = links.imageURL;
    }
}

bool RSSParser::isFeed() const
{
    return d->feed.isFeed;
}

const std::optional<QString>& RSSParser::feedTitle() const
{
    return d->feed.feedTitle;
}

const std::vector<ParsedEntry>& RSSParser::items() const
{
    return d->feed.entries;
}

ParsedFeed RSSParser::takeFeed()
{
    return std::move(d->feed);
}

std::optional<QDateTime> RSSParser::parseDate(const QString& text) const
{
    return d->dates.read(text);
}

QString RSSParser::cleanDescription(const QString& html)
{
    return htmlToPlainText(html);
}

} // namespace tramlo::parsing
