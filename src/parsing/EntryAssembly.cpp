// Each entry as a whole: its draft started, its enclosures taken, and at its end its fields made
// by the rules of EntryRules.h and handed to the stream or kept in the feed.

#include "EntryContent.h"
#include "EntryRules.h"
#include "FeedReaderState.h"

namespace tramlo::parsing {

Role RSSParser::Private::startEntry(bool isAtom)
{
    entry.clear();
    entry.base = currentBase();
    entryIsAtom = isAtom;
    ++entryDepth;
    return Role::Entry;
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
    const std::optional<QString> guid = present(Slot::Guid); // made once: link and key both ask
    if (entryIsAtom) {
        parsed.link = entry.alternates.best();
    } else {
        // The link, else a guid that is a permalink and a web address.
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
    // The id counts only without a guid: it is not made when a guid is there.
    const QString identity = guid && !guid->isEmpty() ? *guid : QString();
    parsed.entryKey = entryKeyOf(
        {identity, identity.isEmpty() ? present(Slot::Id).value_or(QString()) : QString()},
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

} // namespace tramlo::parsing
