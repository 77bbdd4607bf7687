#include "model/Feed.h"
#include "model/Post.h"

#include <utility>

namespace tramlo::model {

FeedPtr makeFeed(QString url, QString title)
{
    return std::make_shared<Feed>(Feed{
        .id = QUuid::createUuid(),
        .url = std::move(url),
        .title = std::move(title),
    });
}

PostPtr makePost(QUuid feedID,
                 QString title,
                 QString link,
                 std::optional<QDateTime> publicationDate,
                 std::optional<QString> postDescription,
                 std::int64_t orderIndex)
{
    return std::make_shared<Post>(Post{
        .id = QUuid::createUuid(),
        .feedID = feedID,
        .title = std::move(title),
        .link = std::move(link),
        .publicationDate = std::move(publicationDate),
        .postDescription = std::move(postDescription),
        .orderIndex = orderIndex,
    });
}

} // namespace tramlo::model
