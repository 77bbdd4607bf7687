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
    QString entryKey; // the document's own name for the entry; a refresh matches posts by it
    bool isRead = false;
    QDateTime firstSeen;    // when the post was first stored, UTC
    bool isStarred = false; // kept through every refresh until unstarred

    // Field by field (dates as instants); says nothing about identity, which is the pointer's.
    friend bool operator==(const Post&, const Post&) = default;
};

using PostPtr = std::shared_ptr<const Post>; // read-only, as FeedPtr

// A new post with a fresh random (version 4) id, not yet in any store; first seen now, unread.
PostPtr makePost(QUuid feedID,
                 QString title,
                 QString link,
                 std::optional<QDateTime> publicationDate,
                 std::optional<QString> postDescription,
                 std::int64_t orderIndex,
                 QString entryKey = {});

} // namespace tramlo::model
