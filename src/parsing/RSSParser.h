#pragma once

// Reads one RSS 2.0 / RSS 1.0 / Atom document (bytes) in one SAX pass into a feed title, its
// links and its entries; never downloads anything and loads nothing from outside the document.
// Callers outside this layer use readFeedDocument() (ParsedFeed.h), which picks the reader.

#include "parsing/ParsedFeed.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QtGlobal> // Q_DISABLE_COPY_MOVE

#include <memory>
#include <optional>
#include <vector>

namespace tramlo::parsing {

class RSSParser
{
public:
    RSSParser();
    ~RSSParser();
    Q_DISABLE_COPY_MOVE(RSSParser)

    // One document per instance. baseURL (the document's own address, optional) resolves
    // relative links where no xml:base is in scope.
    void parse(const QByteArray& document, const QUrl& baseURL = QUrl());
    // The same for a document read in pieces (ParsedFeed.h).
    void parse(DocumentReader& reader, const QUrl& baseURL = QUrl());
    // Entries settled as they are read go to `stream` instead of items() (ParsedFeed.h); set
    // before parse().
    void setEntryStream(EntryStream* stream);

    bool isFeed() const; // root is rss, feed (Atom) or rdf:RDF
    // The channel's (or Atom feed's) title; absent when missing or empty, and for a document
    // that is no feed.
    const std::optional<QString>& feedTitle() const;
    // One entry per item or entry whose end was seen, in document order.
    const std::vector<ParsedEntry>& items() const;
    // Everything read (title, links, entries), moved out: call once, after parse().
    ParsedFeed takeFeed();

    // The date a feed's date text denotes, or absent.
    std::optional<QDateTime> parseDate(const QString& text) const;
    // HTML (or text) to plain text: tags removed, entities decoded once, white space collapsed.
    static QString cleanDescription(const QString& html);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tramlo::parsing
