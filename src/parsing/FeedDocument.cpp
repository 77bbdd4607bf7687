#include "JSONFeedReader.h"
#include "ParsedFeed.h"
#include "RSSParser.h"

namespace tramlo::parsing {

// The bytes pick the reader: servers label feeds text/plain, text/html or
// application/octet-stream often enough that the content type cannot be trusted, and no XML
// document starts with '{'.
ParsedFeed
readFeedDocument(const QByteArray& bytes, const QUrl& baseURL, const QString& contentType)
{
    Q_UNUSED(contentType);
    if (looksLikeJSON(bytes)) {
        return readJSONFeed(bytes, baseURL);
    }
    RSSParser parser;
    parser.parse(bytes, baseURL);
    return parser.takeFeed();
}

ParsedFeed readFeedDocument(const QByteArray& bytes,
                            const QUrl& baseURL,
                            const QString& contentType,
                            EntryStream& stream)
{
    Q_UNUSED(contentType);
    if (looksLikeJSON(bytes)) {
        return readJSONFeed(bytes, baseURL);
    }
    RSSParser parser;
    parser.setEntryStream(&stream);
    parser.parse(bytes, baseURL);
    return parser.takeFeed();
}

} // namespace tramlo::parsing
