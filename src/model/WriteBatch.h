#pragma once

// What one save writes, as plain values: the GUI thread copies its pending changes into a batch
// and hands it to the writer thread, which writes it in one transaction. No record handle, no
// QObject: the batch is read on the writer thread while the GUI thread goes on changing records.

#include "StorePrivate.h"

#include "model/Feed.h"
#include "model/Folder.h"
#include "model/Post.h"
#include "model/PostContent.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tramlo::model {

// Posts of one feed in the file, and how many of them are unread and starred.
struct PostCounts
{
    int total = 0;
    int unread = 0;
    int starred = 0;

    PostCounts& operator+=(const PostCounts& other)
    {
        total += other.total;
        unread += other.unread;
        starred += other.starred;
        return *this;
    }

    PostCounts& operator-=(const PostCounts& other)
    {
        total -= other.total;
        unread -= other.unread;
        starred -= other.starred;
        return *this;
    }
};

// What one post adds to its feed's counts: the one statement of the rule. Every answer corrects
// the file's counts by it for the changes not yet stored, and every save writes the counts it
// gives into the file, in the same transaction as the posts.
inline PostCounts countsOfPost(bool isRead, bool isStarred)
{
    return {.total = 1, .unread = isRead ? 0 : 1, .starred = isStarred ? 1 : 0};
}

struct WriteBatch
{
    // Each entry carries the generation of the change it copied: a change made after the
    // hand-over has a later one, so the confirmation knows what is still to save.
    template <typename Value>
    struct Entry
    {
        Value value;
        std::uint64_t generation = 0;
    };

    struct PostUpdate
    {
        Post post;
        std::uint8_t parts = 0; // ChangedPart bits since the last save
        // The row as the file holds it before this batch, after the feeds' marks.
        QUuid storedFeedID;
        bool storedIsRead = false;
        bool storedIsStarred = false;
    };

    struct Content
    {
        QUuid postID;
        PostContent content;
        QByteArray digest;
        bool isWritten = true; // false: its post goes in this batch, so does the content
    };

    std::vector<Entry<QUuid>> feedDeletions;
    std::vector<Entry<QUuid>> postDeletions;
    std::vector<std::pair<QUuid, bool>> feedReadChanges; // in order: (feedID, isRead)
    std::vector<Entry<Feed>> feedUpdates;
    std::vector<Entry<PostUpdate>> postUpdates;
    std::optional<std::vector<Folder>> folders;
    std::uint64_t foldersGeneration = 0;
    std::vector<Entry<Feed>> feedInserts;
    std::vector<Entry<Post>> postInserts;
    std::vector<Entry<Content>> contents;
    // The counts of every feed whose posts the batch changes, as they are once it is in.
    std::vector<std::pair<QUuid, PostCounts>> counts;
    bool countsUnknown = false; // the file's counts could not be read: nothing may be written
};

struct WriteResult
{
    bool succeeded = false;
    QString error; // why not, in words for the person whose changes wait
};

// Writes the batch in one transaction on `db` (the writer's connection, or the one connection of
// a store in memory); a failure rolls back and writes nothing. Damage met goes to `store`.
WriteResult writeBatch(SQLiteDatabase& db,
                       schema::Statements& sql,
                       Store::Private& store,
                       const WriteBatch& batch);

// Why a write failed, in words for the person whose changes wait.
QString describeFailure(int rc, const QString& detail);

} // namespace tramlo::model
