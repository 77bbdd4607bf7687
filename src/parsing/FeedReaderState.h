#pragma once

// What RSSParser keeps while it reads one RSS, RSS 1.0 or Atom document: the texts it collects,
// the roles of the open elements and the entry being read. Internal to the parser's files:
// RSSParser.cpp (the events and the feed), TextCaptures.cpp (the texts and xml:base scopes),
// EntryAssembly.cpp (each entry), RSSElements.cpp (RSS 2.0 and RSS 1.0 elements) and
// AtomElements.cpp (Atom elements).

#include "parsing/DateReader.h"
#include "parsing/FeedVocabulary.h"
#include "parsing/RSSParser.h"
#include "parsing/XMLEventSource.h"

#include <QString>
#include <QUrl>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tramlo::parsing {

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

    const CapturedText& field(Slot slot) const { return fields[static_cast<size_t>(slot)]; }

    // Empty again for the next entry, in place: most of an entry's slots were never written, and
    // building a whole new draft costs more than the entry's own texts.
    void clear()
    {
        for (std::size_t i = 0; i < slotCount; ++i) {
            if (fields[i].present) {
                fields[i] = CapturedText();
            }
            unicode[i].reset();
        }
        base = QUrl();
        linkBase = QUrl();
        enclosures.clear();
        guidIsPermaLink = true;
        alternates = AlternateLinks();
    }

    // A field's text as UTF-16, made once: the description and the content are often the same
    // text.
    const QString& unicodeOf(Slot slot)
    {
        const auto index = static_cast<size_t>(slot);
        if (!unicode[index]) {
            unicode[index] = QString::fromUtf8(fields[index].text.data(),
                                               static_cast<qsizetype>(fields[index].text.size()));
        }
        return *unicode[index];
    }

private:
    std::array<std::optional<QString>, slotCount> unicode;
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

QString fromUTF8(const std::string& utf8);
QString trimmedText(const std::string& utf8);
// Whether the text is empty once trimmed (a field never seen is blank).
bool isBlank(const CapturedText& field);
// A child element of HTML or XHTML text as markup again, with its attributes.
void appendStartTag(std::string& out, const XMLName& name, const XMLAttributes& attributes);

// Which of an entry's texts give its fields, most wanted first; the rules of EntryRules.h pick.
struct EntryPrecedence
{
    std::array<Slot, 3> descriptions;
    std::array<Slot, 3> dates;
    std::size_t dateCount = 3;    // the first of dates that count
    std::array<Slot, 3> contents; // the whole post
};

const EntryPrecedence& rssPrecedence();  // RSSElements.cpp
const EntryPrecedence& atomPrecedence(); // AtomElements.cpp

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
    // The last content base and its text: entries of one document nearly always share it.
    QUrl lastContentBase;
    QString lastContentBaseText;

    std::vector<Role> roles;
    std::vector<std::pair<size_t, QUrl>> bases; // (depth, xml:base in scope below it)
    int entryDepth = 0;
    bool entryIsAtom = false;
    EntryDraft entry;
    std::optional<Capture> capture;
    EntryStream* stream = nullptr;          // null once an entry was not settled on
    const XMLEventSource* source = nullptr; // during parse()
    int entriesRead = 0;                    // kept, streamed or not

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
    Role startEntry(bool isAtom);
    // The feed title, the first title child of the channel (RSS) or feed (Atom).
    bool beginFeedTitle(TextKind kind);

    // RSSElements.cpp: RSS 2.0 and RSS 1.0. An element handled gives its role; none leaves it
    // to the rules every format shares.
    std::optional<Role> startRSSTopLevel(Vocabulary vocabulary, QByteArrayView local, Role parent);
    void startRSSEntryChild(Vocabulary vocabulary,
                            QByteArrayView local,
                            const XMLAttributes& attributes);
    // AtomElements.cpp.
    std::optional<Role> startAtomTopLevel(Vocabulary vocabulary,
                                          QByteArrayView local,
                                          Role parent,
                                          const XMLAttributes& attributes);
    void startAtomEntryChild(QByteArrayView local, const XMLAttributes& attributes);
    // The link's rel given apart: the caller has read it already.
    void takeAtomLink(const std::optional<QString>& rel,
                      const XMLAttributes& attributes,
                      AlternateLinks& links) const;

    void takeEnclosure(const std::optional<QString>& url, const XMLAttributes& attributes);
    void takeFeedLink(Slot slot, const QString& link);
    void begin(Slot slot, TextKind kind, bool isPermaLink = true);
    void finishCapture();
    void finishEntry();
    bool streams(ParsedEntry& parsed);
    void takeContent(ParsedEntry& parsed);
    void finishFeed(bool readToTheEnd);

    QString textOf(const CapturedText& field) const;
};

} // namespace tramlo::parsing
