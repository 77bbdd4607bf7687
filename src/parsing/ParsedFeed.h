#pragma once

// What one feed document says: plain values, and the one entry point that reads them.

#include "parsing/FeedDiscovery.h" // findFeedLinks, for the subscribe flow

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace tramlo::parsing {

// A file the entry carries (a podcast's audio, say).
struct ParsedEnclosure
{
    QString url;                  // resolved against the entry's base
    QString type;                 // the media type as written; may be empty
    std::optional<qint64> length; // in bytes, when the document gives a positive number
};

struct ParsedEntry
{
    // The entry's identity across refreshes, never empty: its RSS guid, else its Atom (or JSON
    // Feed) id, else its resolved link, else its title and date as "title\ndate" (ISO 8601, UTC;
    // the date part is empty when there is none). Trimmed, otherwise as written.
    QString entryKey;
    QString title;                      // never empty: "Untitled" stands in
    QString link;                       // may be empty
    std::optional<QString> description; // plain text; absent when the entry had none
    std::optional<QDateTime> pubDate;   // UTC; absent when the date text was unreadable

    // The whole post as HTML, as written (the reading pane cleans it before showing it): RSS
    // content:encoded; Atom content of type html or xhtml (text content escaped); JSON Feed
    // content_html, else content_text escaped; else the description's markup. Empty when none.
    QString contentHTML;
    QString contentBase; // resolves relative addresses in contentHTML: the entry's xml:base, else
                         // the document's own address
    QString author; // RSS author or dc:creator, Atom author name, JSON Feed authors; may be empty
    std::vector<ParsedEnclosure> enclosures; // in document order
};

struct ParsedFeed
{
    bool isFeed = false;              // an RSS, Atom or JSON Feed document
    std::optional<QString> feedTitle; // absent when missing or empty, and for no feed
    QString homePage; // RSS channel link, Atom alternate link, JSON home_page_url; may be empty
    QString iconURL;  // Atom icon (else logo), RSS channel image, JSON favicon (else icon)
    std::vector<ParsedEntry> entries; // in document order
    bool isDamaged = false; // the document needed recovery or never closed: remove nothing
    int entriesLeftOut = 0; // entries beyond those kept
};

// One document gives at most this many entries, the first in document order; the rest are
// counted in ParsedFeed::entriesLeftOut. No feed needs more, and the store and the window need
// not carry a million posts for one.
inline constexpr int maxEntriesPerDocument = 10'000;

// Reads one downloaded document: an RSS 0.9x/1.0/2.0 or Atom document, or a JSON Feed. Never
// downloads anything. baseURL (the document's own address, optional) resolves relative links;
// contentType is the type the server named, a hint only: the bytes decide.
// Safe to call on any thread at once: it shares no mutable state.
ParsedFeed
readFeedDocument(const QByteArray& bytes, const QUrl& baseURL, const QString& contentType = {});

// Takes a document's entries as they are read, for a caller that writes each one out and keeps
// none (the whole feed of a big document costs several times its size). It gets the first
// entries, in document order, each once every rule has settled it and the feed's title is
// known: an RSS or Atom feed whose title and author come before its entries, as real feeds'
// do, streams whole; from the first entry that is not settled on (an Atom entry without an
// author while the feed's may still follow), the rest stay in ParsedFeed::entries as usual.
class EntryStream
{
public:
    virtual ~EntryStream() = default;
    // The entry is the stream's; it will not be in ParsedFeed::entries. feedTitle is final.
    virtual void take(const std::optional<QString>& feedTitle, ParsedEntry&& entry) = 0;
};

// readFeedDocument(), handing the first entries to `stream` (JSON Feed: none).
ParsedFeed readFeedDocument(const QByteArray& bytes,
                            const QUrl& baseURL,
                            const QString& contentType,
                            EntryStream& stream);

// A document read in pieces (a file, a pipe), so that an RSS or Atom feed is read without its
// whole bytes in memory (a JSON Feed and a page are still read whole).
class DocumentReader
{
public:
    virtual ~DocumentReader() = default;
    // Up to `size` further bytes into `into`: how many, 0 at the end, -1 when reading failed.
    virtual qsizetype read(char* into, qsizetype size) = 0;

    // The document's size and the bytes at `offset`, read again without moving on, for a look
    // ahead (a file can, a pipe cannot: -1).
    virtual qint64 size() const { return -1; }

    virtual qsizetype readAt(qint64 offset, char* into, qsizetype size)
    {
        Q_UNUSED(offset);
        Q_UNUSED(into);
        Q_UNUSED(size);
        return -1;
    }
};

// readFeedDocument() on the bytes `reader` gives. A read error ends the document there, as a
// cut-off download would: the reader knows of it and its caller must say so.
ParsedFeed readFeedDocument(DocumentReader& reader,
                            const QUrl& baseURL,
                            const QString& contentType,
                            EntryStream& stream);

} // namespace tramlo::parsing
