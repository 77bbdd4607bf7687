#pragma once

// Reads and writes OPML subscription lists, the files feed readers exchange: values in, values
// out; never downloads anything and never reads a file.

#include <QByteArray>
#include <QString>

#include <vector>

namespace tramlo::parsing {

// One subscription as an OPML file names it. The address is as written (trimmed); checking
// whether it is a web address is the importer's work.
struct OPMLFeed
{
    QString url;         // xmlUrl
    QString title;       // title, else text, else the address
    QString homePage;    // htmlUrl; empty when absent
    QString folder = {}; // the outermost folder it is in; empty outside folders
};

struct OPMLReadResult
{
    std::vector<OPMLFeed> feeds; // in document order; empty on error
    QString errorMessage;        // fit for a person; empty when the file was read

    bool succeeded() const { return errorMessage.isEmpty(); }
};

// Files larger, deeper or longer than these are refused whole: no subscription list comes close.
inline constexpr qsizetype maxOPMLBytes = 32 * 1024 * 1024;
inline constexpr int maxOPMLDepth = 64;
inline constexpr qsizetype maxOPMLOutlines = 100'000;

// OPML 1.0 and 2.0 as readers write them: every outline with an xmlUrl attribute (any case of
// the name, any type) below <body> is a feed, however deep its folders nest; an outline without
// one directly in <body> is a folder (its text, else its title), and every feed inside it, at
// any depth, is in that folder: one level of folders is kept. A file that is not
// well-formed XML, has no <opml> root, declares entities, or passes a limit gives an error and no
// feeds. The document's own encoding declaration is honoured; nothing outside it is ever loaded.
// An element's attributes beyond the first 256 (maxAttributesPerElement) are not read.
OPMLReadResult readOPML(const QByteArray& bytes);

// An OPML 2.0 document in UTF-8 with one <outline type="rss"> per feed (text, title, xmlUrl,
// and htmlUrl when known), in the order given; the feeds of a folder inside one outline for it,
// where the folder's first feed stands.
QByteArray writeOPML(const std::vector<OPMLFeed>& feeds, const QString& documentTitle);

} // namespace tramlo::parsing
