#pragma once

// What the store and its context share: the connection and the statements prepared on it.
// Preparing them all at open also proves that the file's tables are the ones this build writes.

#include "SQLiteStatement.h"

#include "model/Store.h"

namespace tramlo::model {

// The schema this build writes and reads; a file with a higher user_version is from a newer
// release and is not touched.
inline constexpr int schemaVersion = 1;

struct Store::Private
{
    SQLiteDatabase db;
    QString filePath; // empty in memory

    SQLiteStatement begin;
    SQLiteStatement commit;
    SQLiteStatement rollback;
    SQLiteStatement insertFeed;
    SQLiteStatement insertPost;
    SQLiteStatement deleteFeed;
    SQLiteStatement deletePost;
    SQLiteStatement selectFeeds;
    SQLiteStatement selectFeedByID;
    SQLiteStatement selectPosts;
    SQLiteStatement selectPostsOfFeed;

    // Returns the SQLite result code of the first statement that failed, or SQLITE_OK.
    int prepareStatements();
};

} // namespace tramlo::model
