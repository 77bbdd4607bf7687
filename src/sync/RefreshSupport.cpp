#include "RefreshSupport.h"

#include "sync/FeedAddress.h"
#include "sync/FeedApply.h"
#include "sync/TerminalText.h"

#include <QtConcurrent>

#include <cstdio>

namespace tramlo::sync {

// The user's terminal sees exactly one line per failure, at once, and nothing else.
void printErrorLine(const char* prefix, const QString& description)
{
    const QByteArray line = prefix + terminalSafe(description).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

QString feedForDisplay(const QString& title, const QString& url)
{
    return QStringLiteral("%1 (%2)").arg(title, addressForDisplay(QUrl(url)));
}

// Parses on Qt's thread pool; the GUI thread only awaits the future. A plain function, not a
// coroutine: g++ 12 lets a lambda inside a coroutine capture the caller's argument instead of the
// coroutine's own copy, which here freed the body twice.
QFuture<Reading> readOffThread(QByteArray body, QUrl baseURL, QString contentType)
{
    return QtConcurrent::run([body = std::move(body), baseURL, contentType] {
        Reading reading;
        reading.feed = parsing::readFeedDocument(body, baseURL, contentType);
        if (reading.feed.isFeed) {
            reading.posts = preparedPosts(reading.feed);
        } else {
            for (const QUrl& link : parsing::findFeedLinks(body, baseURL)) {
                if (isWebAddress(link)) { // a page is outside input: never a file: address
                    reading.feedLinks.push_back(link);
                }
            }
        }
        return reading;
    });
}

} // namespace tramlo::sync
