/*
 * Lists the feeds of a store file for a process that does not own the store. It opens a read-only
 * connection of its own, reads all rows with one joined SELECT, and orders them in memory
 * afterwards. Each row travels as a pair of folder position and listing; the position serves the
 * sort only and is dropped before the return. A failure at any step fills `error` and returns
 * nullopt, even when some rows were already read.
 */
#include "StoreReader.h"

#include "SQLiteStatement.h"

#include <QCollator>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace tramlo::model {

namespace {

// The writer commits in moments; a reader waits that long for it rather than failing.
constexpr int busyTimeoutMs = 5000;

} // namespace

std::optional<std::vector<FeedListing>> readFeedListing(const QString& filePath, QString& error)
{
    if (!QFileInfo(filePath).isFile()) {
        error = QStringLiteral("there is no store at %1").arg(filePath);
        return std::nullopt;
    }
    SQLiteDatabase db;
    if (db.openReadOnly(filePath) != SQLITE_OK) {
        error = db.errorMessage();
        return std::nullopt;
    }
    sqlite3_busy_timeout(db.handle(), busyTimeoutMs);
    SQLiteStatement select;
    // A feed without a folder gets the largest 64-bit integer as its position, which puts it
    // behind the folders. A NULL userTitle also falls to the ELSE, since comparing NULL is never
    // true.
    if (select.prepare(db,
                       "SELECT Feed.url, CASE WHEN Feed.userTitle <> '' THEN Feed.userTitle "
                       "ELSE Feed.title END, Feed.homePage, COALESCE(Folder.title, ''), "
                       "COALESCE(Folder.orderIndex, 9223372036854775807) "
                       "FROM Feed LEFT JOIN Folder ON Folder.id = Feed.folderID") != SQLITE_OK) {
        error = db.errorMessage();
        return std::nullopt;
    }
    std::vector<std::pair<std::int64_t, FeedListing>> rows;
    for (;;) {
        const SQLiteStatement::Step step = select.step();
        if (step == SQLiteStatement::Step::Done) {
            break;
        }
        if (step == SQLiteStatement::Step::Error) {
            error = db.errorMessage();
            return std::nullopt;
        }
        rows.emplace_back(select.columnInt64(4),
                          FeedListing{select.columnText(0),
                                      select.columnText(1),
                                      select.columnText(2),
                                      select.columnText(3)});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Positions 0 "b", 0 "A" and 1 "a" come out as "A", "b", "a". Equal titles keep the order the
    // query gave.
    std::ranges::stable_sort(rows, [&collator](const auto& a, const auto& b) {
        if (a.first != b.first) {
            return a.first < b.first;
        }
        return collator.compare(a.second.title, b.second.title) < 0;
    });
    std::vector<FeedListing> feeds;
    feeds.reserve(rows.size());
    for (auto& row : rows) {
        feeds.push_back(std::move(row.second));
    }
    return feeds;
}

} // namespace tramlo::model
