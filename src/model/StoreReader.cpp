#include "StoreReader.h"

#include "SQLiteStatement.h"

#include <QCollator>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>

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
    if (select.prepare(db, "SELECT url, title, homePage FROM Feed") != SQLITE_OK) {
        error = db.errorMessage();
        return std::nullopt;
    }
    std::vector<FeedListing> feeds;
    for (;;) {
        const SQLiteStatement::Step step = select.step();
        if (step == SQLiteStatement::Step::Done) {
            break;
        }
        if (step == SQLiteStatement::Step::Error) {
            error = db.errorMessage();
            return std::nullopt;
        }
        feeds.push_back({select.columnText(0), select.columnText(1), select.columnText(2)});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::ranges::stable_sort(feeds, [&collator](const FeedListing& a, const FeedListing& b) {
        return collator.compare(a.title, b.title) < 0;
    });
    return feeds;
}

} // namespace tramlo::model
