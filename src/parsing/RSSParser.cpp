// The parser's event handling: the element routing every format shares, the feed as a whole, and
// the parser's own interface. The elements of each format are in RSSElements.cpp and
// AtomElements.cpp; the text captures and xml:base scopes in TextCaptures.cpp; each entry's
// assembly in EntryAssembly.cpp.

#include "RSSParser.h"

#include "DescriptionText.h"
#include "EntryContent.h"
#include "FeedReaderState.h"

namespace tramlo::parsing {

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
        if (vocabulary == Vocabulary::RSS && isNamed(local, "rss")) {
            format = Format::RSS;
        } else if (vocabulary == Vocabulary::RDF && isNamed(local, "RDF")) {
            format = Format::RDF;
        } else if (vocabulary == Vocabulary::Atom && isNamed(local, "feed")) {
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
        if (vocabulary == Vocabulary::Atom && isNamed(local, "name")) {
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
    if (entryDepth == 0 && isNamed(local, "title") && !fallbackTitle &&
        (vocabulary == Vocabulary::RSS || vocabulary == Vocabulary::Atom)) {
        begin(Slot::FallbackTitle, TextKind::Plain);
    }
    return Role::Other;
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
        if (isNamed(local, "group") && parent == Role::Entry) {
            roles.back() = Role::MediaGroup;
        } else if (isNamed(local, "description")) {
            const bool html = lowerTrimmed(attributes.value("type")) == u"html";
            begin(Slot::MediaDescription, html ? TextKind::HTML : TextKind::Plain);
        }
        return;
    }
    if (parent != Role::Entry) {
        return;
    }
    if (vocabulary == Vocabulary::DublinCore &&
        (isNamed(local, "date") || isNamed(local, "creator"))) {
        begin(isNamed(local, "date") ? Slot::DCDate : Slot::Creator, TextKind::Plain);
        return;
    }
    if (vocabulary == Vocabulary::Atom && isNamed(local, "id")) {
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
