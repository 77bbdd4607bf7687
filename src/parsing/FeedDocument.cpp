#include "ParsedFeed.h"
#include "RSSParser.h"

namespace tramlo::parsing {

ParsedFeed
readFeedDocument(const QByteArray& bytes, const QUrl& baseURL, const QString& contentType)
{
    Q_UNUSED(contentType);
    RSSParser parser;
    parser.parse(bytes, baseURL);
    return parser.takeFeed();
}

} // namespace tramlo::parsing
