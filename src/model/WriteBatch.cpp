/*
 * Writes one save to the database as a single transaction and puts SQLite's failures into words.
 * writeBatch refuses early when the store is damaged or the counts are unknown, then begins, works
 * through the batch's lists in a fixed order and commits. The flag `ok` carries the first failure
 * past all remaining steps to the rollback at the end. The statements are prepared once and shared
 * between saves, so each is reset after its step. The entries' generations are not looked at here.
 */
#include "WriteBatch.h"

#include "model/Changes.h"

#include <sqlite3.h>

#include <utility>

namespace tramlo::model {

// Extended codes carry the primary code in their low byte, so the mask lets one case cover a
// family: SQLITE_IOERR_WRITE is 778, and 778 & 0xff is 10, SQLITE_IOERR.
QString describeFailure(int rc, const QString& detail)
{
    switch (rc & 0xff) {
    case SQLITE_FULL:
        return QStringLiteral("the disk is full");
    case SQLITE_READONLY:
        return QStringLiteral("the store file is read-only");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("another program is using the store");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("the store file is damaged; it will be kept aside at the next start");
    case SQLITE_IOERR:
        return QStringLiteral("the disk could not be written (%1)").arg(detail);
    case SQLITE_CANTOPEN:
        return QStringLiteral("the store file cannot be opened");
    default:
        return detail;
    }
}

WriteResult writeBatch(SQLiteDatabase& db,
                       schema::Statements& sql,
                       Store::Private& store,
                       const WriteBatch& batch)
{
    WriteResult result;
    if (store.isDamaged) {
        result.error = describeFailure(SQLITE_CORRUPT, {});
        return result;
    }
    if (batch.countsUnknown) {
        result.error = QStringLiteral("the store's post counts cannot be read");
        return result;
    }
    // Code and message are read first, because later calls on the connection can replace them. The
    // reset is needed on both paths: SQLite refuses to bind values to a statement that was stepped
    // and not reset.
    const auto run = [&](SQLiteStatement& statement) {
        if (statement.step() == SQLiteStatement::Step::Error) {
            const int rc = db.extendedErrorCode();
            const QString message = db.errorMessage();
            result.error = describeFailure(rc, message);
            store.noteDamage(rc, message);
            statement.reset();
            return false;
        }
        statement.reset();
        return true;
    };
    // Nothing to roll back here, since no transaction was opened.
    if (!run(sql.begin)) {
        return result;
    }
    bool ok = true;
    for (auto it = batch.feedDeletions.begin(); ok && it != batch.feedDeletions.end(); ++it) {
        sql.deleteFeed.bindUtf8(1, schema::uuidText(it->value));
        ok = run(sql.deleteFeed);
    }
    for (auto it = batch.postDeletions.begin(); ok && it != batch.postDeletions.end(); ++it) {
        sql.deletePost.bindUtf8(1, schema::uuidText(it->value));
        ok = run(sql.deletePost);
    }
    // Whole feeds first: a post changed on its own carries its read state after the mark.
    for (auto it = batch.feedReadChanges.begin(); ok && it != batch.feedReadChanges.end(); ++it) {
        sql.setReadOfFeed.bindUtf8(1, schema::uuidText(it->first));
        sql.setReadOfFeed.bindInt64(2, it->second ? 1 : 0);
        ok = run(sql.setReadOfFeed);
    }
    for (auto it = batch.feedUpdates.begin(); ok && it != batch.feedUpdates.end(); ++it) {
        schema::bindFeed(sql.updateFeed, it->value);
        ok = run(sql.updateFeed);
    }
    for (auto it = batch.postUpdates.begin(); ok && it != batch.postUpdates.end(); ++it) {
        // The stored flags describe the row after the feed marks above. If a mark just made an
        // unread post read and the post itself is to be unread, storedIsRead is true and isRead
        // false, so the flag is written again.
        const WriteBatch::PostUpdate& update = it->value;
        const Post& post = update.post;
        // A read or starred flag alone rewrites nothing of the row but the flag.
        if ((update.parts & ~(ReadPart | StarredPart)) != 0) {
            schema::bindPost(sql.updatePost, post);
            ok = run(sql.updatePost);
        }
        // A post that changed feeds has its state written by one statement, whatever its flags
        // were before.
        if (ok && post.feedID != update.storedFeedID) {
            schema::bindPostState(sql.updatePostState, post);
            ok = run(sql.updatePostState);
        } else {
            // This branch is also reached when the row update failed, so both tests ask for `ok`
            // again.
            if (ok && post.isRead != update.storedIsRead) {
                sql.setReadOfPost.bindUtf8(1, schema::uuidText(post.id));
                sql.setReadOfPost.bindInt64(2, post.isRead ? 1 : 0);
                ok = run(sql.setReadOfPost);
            }
            if (ok && post.isStarred != update.storedIsStarred) {
                sql.setStarredOfPost.bindUtf8(1, schema::uuidText(post.id));
                sql.setStarredOfPost.bindInt64(2, post.isStarred ? 1 : 0);
                ok = run(sql.setStarredOfPost);
            }
        }
    }
    // No list means the folders did not change. A list replaces them as a whole, and an empty one
    // runs only the delete.
    if (ok && batch.folders) {
        ok = run(sql.deleteFolders);
        for (auto it = batch.folders->begin(); ok && it != batch.folders->end(); ++it) {
            schema::bindFolder(sql.insertFolder, *it);
            ok = run(sql.insertFolder);
        }
    }
    // New feeds go in before new posts, so a post of a new feed finds its feed's row in place.
    for (auto it = batch.feedInserts.begin(); ok && it != batch.feedInserts.end(); ++it) {
        schema::bindFeed(sql.insertFeed, it->value);
        ok = run(sql.insertFeed);
    }
    for (auto it = batch.postInserts.begin(); ok && it != batch.postInserts.end(); ++it) {
        schema::bindPost(sql.insertPost, it->value);
        ok = run(sql.insertPost);
    }
    // After the posts: a content whose post goes in this save would outlive it.
    for (auto it = batch.contents.begin(); ok && it != batch.contents.end(); ++it) {
        if (it->value.isWritten) {
            schema::bindContent(
                sql.upsertContent, it->value.postID, it->value.content, it->value.digest);
            ok = run(sql.upsertContent);
        }
    }
    // These are full totals, not differences, so they overwrite what the row held.
    for (auto it = batch.counts.begin(); ok && it != batch.counts.end(); ++it) {
        sql.upsertPostCount.bindUtf8(1, schema::uuidText(it->first));
        sql.upsertPostCount.bindInt64(2, it->second.total);
        sql.upsertPostCount.bindInt64(3, it->second.unread);
        sql.upsertPostCount.bindInt64(4, it->second.starred);
        ok = run(sql.upsertPostCount);
    }
    // A commit can fail and leave the transaction open, so it goes through the same rollback as
    // any other step.
    ok = ok && run(sql.commit);
    if (!ok) {
        // SQLite ends the transaction by itself after some errors, such as a full disk, and a
        // rollback would then fail. The first error is set aside because a failing rollback would
        // overwrite it through run.
        if (db.isInTransaction()) {
            QString kept = std::move(result.error);
            run(sql.rollback);
            result.error = std::move(kept);
        }
        return result;
    }
    result.succeeded = true;
    return result;
}

} // namespace tramlo::model
