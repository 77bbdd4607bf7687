/*
 * Builds new feed and post records on the heap, each under a fresh random UUID, so two calls with
 * the same url or entryKey give two separate records.
 */
#include "model/Feed.h"
#include "model/Post.h"

#include <utility>

namespace tramlo::model {

FeedPtr makeFeed(QString url, QString title)
{
    auto feed = std::make_shared<Feed>();
    feed->id = QUuid::createUuid();
    feed->url = std::move(url);
    feed->title = std::move(title);
    return feed;
}

PostPtr makePost(QUuid feedID,
                 QString title,
                 QString link,
                 std::optional<QDateTime> publicationDate,
                 std::optional<QString> postDescription,
                 std::int64_t orderIndex,
                 QString entryKey)
{
    // A new post starts unread. firstSeen takes the current UTC time, which the newest-first
    // queries fall back on when publicationDate is absent.
    return std::make_shared<Post>(Post{
        .id = QUuid::createUuid(),
        .feedID = feedID,
        .title = std::move(title),
        .link = std::move(link),
        .publicationDate = std::move(publicationDate),
        .postDescription = std::move(postDescription),
        .orderIndex = orderIndex,
        .entryKey = std::move(entryKey),
        .isRead = false,
        .firstSeen = QDateTime::currentDateTimeUtc(),
    });
}

} // namespace tramlo::model
