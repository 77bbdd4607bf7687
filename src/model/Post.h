#pragma once

// One article of a feed: plain data; belongs to the feed whose id equals feedID.

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>

namespace tramlo::model {

struct Post
{
    QUuid id;
    QUuid feedID;
    QString title;
    QString link;
    std::optional<QDateTime> publicationDate; // an instant, UTC, millisecond precision
    std::optional<QString> postDescription;   // absent and empty are different
    std::int64_t orderIndex = 0;
};

using PostPtr = std::shared_ptr<Post>;

// A new post with a fresh random (version 4) id, not yet in any store.
PostPtr makePost(QUuid feedID,
                 QString title,
                 QString link,
                 std::optional<QDateTime> publicationDate,
                 std::optional<QString> postDescription,
                 std::int64_t orderIndex);

} // namespace tramlo::model
