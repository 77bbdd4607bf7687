// The parser's event handling: the element routing every format shares, the text captures and
// xml:base scopes, and each entry's fields made by the rules of EntryRules.h. The elements of
// each format are in RSSElements.cpp and AtomElements.cpp.

#include "RSSParser.h"

#include "DescriptionText.h"
#include "EntryContent.h"
#include "EntryRules.h"
#include "FeedReaderState.h"

namespace tramlo::parsing {

QString fromUTF8(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString trimmedText(const std::string& utf8)
{
    return fromUTF8(utf8).trimmed();
}

// An ASCII character answers without building the string (a description is long); past the
// first non-ASCII byte, QString's white space decides.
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

// With its attributes (an image's address, a link's target); the names local, as an HTML reader
// expects them.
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
    const std::optional<Role> role = format == Format::Atom
                                         ? startAtomTopLevel(vocabulary, local, parent, attributes)
                                         : startRSSTopLevel(vocabulary, local, parent);
    if (role) {
        return *role;
    }
    // Without a feed title, the first title outside entries stands in (an image's, say).
    if (entryDepth == 0 && local == "title" && !fallbackTitle &&
        (vocabulary == Vocabulary::RSS || vocabulary == Vocabulary::Atom)) {
        begin(Slot::FallbackTitle, TextKind::Plain);
    }
    return Role::Other;
}

Role RSSParser::Private::startEntry(bool isAtom)
{
    entry = EntryDraft();
    entry.base = currentBase();
    entryIsAtom = isAtom;
    ++entryDepth;
    return Role::Entry;
}

bool RSSParser::Private::beginFeedTitle(TextKind kind)
{
    if (sawFeedTitle) {
        return false;
    }
    sawFeedTitle = true;
    begin(Slot::FeedTitle, kind);
    return true;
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
        if (vocabulary == Vocabulary::Atom) {
            startAtomEntryChild(local, attributes);
        }
        return;
    }
    startRSSEntryChild(vocabulary, local, attributes);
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
        appendEscapedHTML(capture->text, utf8); // literal text in markup read as HTML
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
        return htmlToPlainText(fromUTF8(field.text));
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

// The whole post: the first of the entry's content texts, as HTML; its author; its enclosures.
void RSSParser::Private::takeContent(ParsedEntry& parsed)
{
    const EntryPrecedence& precedence = entryIsAtom ? atomPrecedence() : rssPrecedence();
    QUrl base = entry.base;
    for (const Slot slot : precedence.contents) {
        const CapturedText& field = entry.field(slot);
        if (!field.present) {
            continue;
        }
        if (field.kind == TextKind::Plain) {
            parsed.contentHTML = boundedContent(escapedHTML(entry.unicodeOf(slot).trimmed()));
        } else if (field.text.size() <= std::size_t(maxContentBytes)) {
            parsed.contentHTML = entry.unicodeOf(slot);
        } else {
            parsed.contentHTML = contentFromUTF8(field.text);
        }
        base = field.base;
        break;
    }
    const QUrl& contentBase = base.isEmpty() ? documentBase : base;
    if (lastContentBaseText.isNull() || contentBase != lastContentBase) {
        lastContentBase = contentBase;
        lastContentBaseText = contentBase.toString(QUrl::FullyEncoded);
    }
    parsed.contentBase = lastContentBaseText;
    for (const Slot slot : {Slot::Author, Slot::Creator}) {
        if (const CapturedText& field = entry.field(slot); field.present) {
            parsed.author = authorText(fromUTF8(field.text));
            break;
        }
    }
    parsed.enclosures = std::move(entry.enclosures);
}

void RSSParser::Private::finishEntry()
{
    --entryDepth;
    if (entriesRead >= maxEntriesPerDocument) {
        ++feed.entriesLeftOut; // counted, not read: their text is never made into values
        return;
    }
    const EntryPrecedence& precedence = entryIsAtom ? atomPrecedence() : rssPrecedence();
    const auto present = [&](Slot slot) -> std::optional<QString> {
        const CapturedText& field = entry.field(slot);
        return field.present ? std::optional<QString>(trimmedText(field.text)) : std::nullopt;
    };
    ParsedEntry parsed;
    const CapturedText& title = entry.field(Slot::Title);
    parsed.title = entryTitle(title.present ? textOf(title) : QString());
    if (entryIsAtom) {
        parsed.link = entry.alternates.best();
    } else {
        // The link, else a guid that is a permalink and a web address.
        const std::optional<QString> guid = present(Slot::Guid);
        const bool guidIsLink = guid && entry.guidIsPermaLink && isWebAddress(*guid);
        parsed.link =
            firstLink({resolvedLink(present(Slot::Link).value_or(QString()), entry.linkBase),
                       guidIsLink ? *guid : QString()});
    }
    parsed.description = firstDescription(precedence.descriptions.size(), [&](std::size_t i) {
        const Slot slot = precedence.descriptions[i];
        const CapturedText& field = entry.field(slot);
        return field.present ? std::optional<DescriptionSource>(DescriptionSource{
                                   entry.unicodeOf(slot), field.kind != TextKind::Plain})
                             : std::nullopt;
    });
    parsed.pubDate = firstDate(
        dates, precedence.dateCount, [&](std::size_t i) { return present(precedence.dates[i]); });
    parsed.entryKey =
        entryKeyOf({present(Slot::Guid).value_or(QString()), present(Slot::Id).value_or(QString())},
                   parsed.link,
                   parsed.title,
                   parsed.pubDate);
    takeContent(parsed);
    ++entriesRead;
    if (!streams(parsed)) {
        feed.entries.push_back(std::move(parsed));
    }
}

// Whether the entry went to the stream: only while every entry before it did, and only once
// nothing later in the document can change it or the feed's title.
bool RSSParser::Private::streams(ParsedEntry& parsed)
{
    if (!stream) {
        return false;
    }
    // The first title of the channel (or feed) is the title, once seen; without one, the
    // fallback title may come from anywhere.
    bool settled = sawFeedTitle;
    if (settled && format == Format::Atom && parsed.author.isEmpty()) {
        // The feed's author stands in: settled once known, or once no author element can
        // follow.
        settled = !feedAuthor.isEmpty() || (source && !source->mayStillHold("author"));
        if (settled) {
            parsed.author = feedAuthor;
        }
    }
    if (!settled) {
        stream = nullptr;
        return false;
    }
    stream->take(feed.feedTitle, std::move(parsed));
    return true;
}

void RSSParser::Private::finishFeed(bool readToTheEnd)
{
    capture.reset();
    feed.isFeed = format != Format::None;
    // libxml2 had to recover, or the document stopped before its root closed (cut off, or past a
    // limit): what is missing may only be missing from this copy.
    feed.isDamaged = feed.isFeed && !readToTheEnd;
    if (!feed.feedTitle && !sawFeedTitle && feed.isFeed) {
        feed.feedTitle = fallbackTitle;
    }
    if (!feed.isFeed) {
        return;
    }
    if (format == Format::Atom) {
        // An Atom entry without an author has the feed's.
        for (ParsedEntry& each : feed.entries) {
            if (each.author.isEmpty()) {
                each.author = feedAuthor;
            }
        }
        feed.homePage = feedLinks.alternates.best();
        feed.iconURL = feedLinks.atomIcon.isEmpty() ? feedLinks.atomLogo : feedLinks.atomIcon;
    } else {
        feed.homePage = feedLinks.channelLink;
        feed.iconURL = feedLinks.imageURL;
    }
}

RSSParser::RSSParser()
    : d(std::make_unique<Private>())
{}

RSSParser::~RSSParser() = default;

void RSSParser::parse(const QByteArray& document, const QUrl& baseURL)
{
    MemoryReader reader(document);
    parse(reader, baseURL);
}

void RSSParser::parse(DocumentReader& reader, const QUrl& baseURL)
{
    d->documentBase = baseURL;
    XMLEventSource source(*d);
    d->source = &source;
    d->finishFeed(source.parse(reader));
    d->source = nullptr;
}

void RSSParser::setEntryStream(EntryStream* stream)
{
    d->stream = stream;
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
