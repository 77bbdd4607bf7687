#pragma once

// The one home of the store's tables: the numbered upgrade steps from each schema version to the
// next, the text of every statement run on them, and the reading and writing of rows.

#include "SQLiteStatement.h"

#include "model/Feed.h"
#include "model/Folder.h"
#include "model/Post.h"
#include "model/PostContent.h"

#include <QString>
#include <QUuid>

namespace tramlo::model::schema {

// The schema this build writes and reads; a file with a higher user_version is from a newer
// release and is not touched. 0 is an empty file.
inline constexpr int currentVersion = 9;

// Brings the file from `fromVersion` (0 for a new file) to `toVersion` (an earlier version only
// to write a store as an older release did, for tests), one step at a time.
// Each step runs in one transaction that ends by writing its user_version, so a failing step
// leaves the file as the step before left it. Returns the SQLite result code of the failure (and
// its message in `error`) or SQLITE_OK.
int upgrade(SQLiteDatabase& db,
            int fromVersion,
            QString& error,
            int& failedStep,
            int toVersion = currentVersion);

// The statements the context runs; preparing them all at open also proves that the file's tables
// are the ones this build writes.
struct Statements
{
    SQLiteStatement begin;
    SQLiteStatement commit;
    SQLiteStatement rollback;
    SQLiteStatement insertFeed;
    SQLiteStatement updateFeed;
    SQLiteStatement deleteFeed;
    SQLiteStatement selectFeeds;
    SQLiteStatement selectFeedByID;
    SQLiteStatement selectFeedsByURL;
    SQLiteStatement insertPost;
    SQLiteStatement updatePost;
    SQLiteStatement updatePostState; // feedID, isRead and isStarred
    SQLiteStatement deletePost;
    SQLiteStatement selectPosts;
    SQLiteStatement selectPostsOfFeed;
    SQLiteStatement setReadOfFeed;
    SQLiteStatement setReadOfPost;
    SQLiteStatement setStarredOfPost;
    SQLiteStatement countPostsByFeed;
    SQLiteStatement upsertPostCount; // feedID, total, unread, starred
    SQLiteStatement selectUnreadPosts;
    SQLiteStatement selectStarredPosts;
    SQLiteStatement selectPostByID;
    SQLiteStatement selectPostsOfFeedPage;
    SQLiteStatement selectUnreadPostsPage;
    SQLiteStatement selectStarredPostsPage;
    // The same lists from a post's place on: its date key and document position, then the limit.
    SQLiteStatement selectPostsOfFeedAfter;
    SQLiteStatement selectUnreadPostsAfter;
    SQLiteStatement selectStarredPostsAfter;
    SQLiteStatement selectFolders;
    SQLiteStatement deleteFolders;
    SQLiteStatement insertFolder;
    SQLiteStatement upsertContent;              // bound by bindContent
    SQLiteStatement selectContent;              // of one post: contentHTML, contentBase, ...
    SQLiteStatement selectContentDigestsOfFeed; // postID, digest

    // Returns the SQLite result code of the first statement that failed, or SQLITE_OK.
    int prepare(const SQLiteDatabase& db);
};

// Rows of the select statements above: column 0 is always the record's id.
QUuid readID(const SQLiteStatement& row);
Feed readFeed(const SQLiteStatement& row);
// A fetch by feed passes its feedID: every row it reads holds that id's very text.
Post readPost(const SQLiteStatement& row, const std::optional<QUuid>& feedID);

// Binds every column of the insert and update statements (the id is ?1).
void bindFeed(SQLiteStatement& statement, const Feed& feed);
void bindPost(SQLiteStatement& statement, const Post& post);
void bindPostState(SQLiteStatement& statement, const Post& post); // for updatePostState
Folder readFolder(const SQLiteStatement& row);
void bindFolder(SQLiteStatement& statement, const Folder& folder);

QByteArray uuidText(const QUuid& id); // canonical, lower-case: how ids are stored

// A post's content row; the digest tells a refresh whether the content changed without reading
// it.
void bindContent(SQLiteStatement& statement,
                 const QUuid& postID,
                 const PostContent& content,
                 const QByteArray& digest);
PostContent readContent(const SQLiteStatement& row); // a row of selectContent
QByteArray contentDigest(const PostContent& content);

} // namespace tramlo::model::schema
