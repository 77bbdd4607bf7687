// The elements of RSS 2.0 (and 0.9x) and RSS 1.0 documents: which give the feed's fields and
// which an item's.

#include "FeedReaderState.h"

namespace tramlo::parsing {

const EntryPrecedence& rssPrecedence()
{
    static constexpr EntryPrecedence precedence{
        .descriptions = {Slot::Description, Slot::Encoded, Slot::MediaDescription},
        .dates = {Slot::PubDate, Slot::DCDate, Slot::DCDate},
        .dateCount = 2,
        .contents = {Slot::Encoded, Slot::Description, Slot::MediaDescription}};
    return precedence;
}

// A child of the root, of the channel or of an image: RSS 2.0 nests its items and image in the
// channel; RSS 1.0 puts them beside it.
std::optional<Role>
RSSParser::Private::startRSSTopLevel(Vocabulary vocabulary, QByteArrayView local, Role parent)
{
    if (vocabulary != Vocabulary::RSS) {
        return std::nullopt;
    }
    if (parent == Role::Image) {
        if (isNamed(local, "url")) {
            begin(Slot::ImageURL, TextKind::Plain);
            return Role::Other;
        }
        return std::nullopt;
    }
    if (parent != Role::Root && parent != Role::Channel) {
        return std::nullopt;
    }
    if (isNamed(local, "channel") && parent == Role::Root) {
        return Role::Channel;
    }
    if (isNamed(local, "item")) {
        return startEntry(false);
    }
    if (isNamed(local, "link") && parent == Role::Channel) {
        begin(Slot::ChannelLink, TextKind::Plain);
        return Role::Other;
    }
    if (isNamed(local, "image")) {
        return Role::Image;
    }
    if (isNamed(local, "title") && parent == Role::Channel && beginFeedTitle(TextKind::Plain)) {
        return Role::Other;
    }
    return std::nullopt;
}

// A child of an item that no other vocabulary claimed.
void RSSParser::Private::startRSSEntryChild(Vocabulary vocabulary,
                                            QByteArrayView local,
                                            const XMLAttributes& attributes)
{
    if (vocabulary == Vocabulary::Content && isNamed(local, "encoded")) {
        begin(Slot::Encoded, TextKind::HTML);
    } else if (vocabulary != Vocabulary::RSS) {
        return;
    } else if (isNamed(local, "title")) {
        begin(Slot::Title, TextKind::Plain);
    } else if (isNamed(local, "link")) {
        begin(Slot::Link, TextKind::Plain);
    } else if (isNamed(local, "description")) {
        begin(Slot::Description, TextKind::HTML);
    } else if (isNamed(local, "pubDate")) {
        begin(Slot::PubDate, TextKind::Plain);
    } else if (isNamed(local, "author")) {
        begin(Slot::Author, TextKind::Plain);
    } else if (isNamed(local, "enclosure")) {
        takeEnclosure(attributes.value("url"), attributes);
    } else if (isNamed(local, "guid")) {
        begin(
            Slot::Guid, TextKind::Plain, lowerTrimmed(attributes.value("isPermaLink")) != u"false");
    }
}

} // namespace tramlo::parsing
