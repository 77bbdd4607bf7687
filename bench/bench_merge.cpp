// Figures for a refresh that merges 5,000 entries into a feed's 5,000 stored posts: through the
// store and through bare SQLite doing the same work in one transaction (read the feed's rows,
// match them by key, write what differs), side by side with their ratio; an unchanged document
// against replacing all posts (what a refresh did before posts kept their identity); and the
// upgrade of a first-release store of 50,000 posts. Never pass/fail.

#include "RatioReporter.h"

#include "model/Store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

using namespace tramlo::model;
using Incoming = ModelContext::IncomingPost;

namespace {

// The merge benchmarks start from a file that prepareStore has filled with the first document,
// then merge the second and the first in turn, so each iteration finds the other document stored.
// mergeThroughTheStore ends an iteration with a save and BareMerge::merge with its own commit, so
// both timings include writing the changes out. replaceAllThroughTheStore puts the same document
// back each time. Only after all benchmarks have run does main pass pairs of their names to ratio,
// which takes the times from the reporter. The upgrade stays outside the benchmark loop:
// writeFirstReleaseStore builds a file and reportUpgrade times a single Store::open on it.
constexpr int postsPerFeed = 5000;
constexpr int newPerRefresh = 10;

// The documents a refresh brings. `variant` changes every title (all changed); `shift` puts that
// many new entries on top and leaves out as many at the bottom.
std::vector<Incoming> document(int shift, bool variant)
{
    // The result has postsPerFeed entries for both shifts in use, 0 and 10, so the throughput
    // figures can count that many items per iteration.
    std::vector<Incoming> entries;
    const QDateTime start(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
    for (int n = 0; n < shift; ++n) {
        entries.push_back({.entryKey = QStringLiteral("urn:bench:new:%1").arg(n),
                           .title = QStringLiteral("A new entry %1").arg(n),
                           .link = QStringLiteral("https://bench.example/new/%1.html").arg(n),
                           .publicationDate = start,
                           .postDescription = QStringLiteral("New text. ").repeated(20),
                           .content = std::nullopt});
    }
    // The size of the list ends this loop, not i. With a shift of 10, i runs from 0 to 4989: those
    // entries keep their keys and text but sit ten places lower, and 4990 to 4999 drop out.
    for (int i = 0; entries.size() < static_cast<std::size_t>(postsPerFeed); ++i) {
        entries.push_back(
            {.entryKey = QStringLiteral("urn:bench:%1").arg(i),
             .title = QStringLiteral("Entry number %1 of the benchmark feed%2")
                          .arg(i)
                          .arg(variant ? QStringLiteral(" (edited)") : QString()),
             .link = QStringLiteral("https://bench.example/articles/%1.html").arg(i),
             .publicationDate = start.addSecs(-3600LL * i),
             .postDescription = QStringLiteral("A plain-text description of a typical length, "
                                               "cut down from the article's first paragraph. ")
                                    .repeated(3),
             .content = std::nullopt});
    }
    return entries;
}

// The documents a benchmark alternates between, so that every iteration has the same work.
struct Documents
{
    // Equal to what prepareStore has already merged for every kind, which is why the timed loops
    // begin with the other document.
    std::vector<Incoming> first;
    std::vector<Incoming> second;
};

// Any kind other than the two tested names gets the allChanged pair, so a misspelt name runs that
// case without an error.
Documents documentsFor(const std::string& kind)
{
    if (kind == "unchanged") {
        // Equal content on both sides: a merge has to read and compare 5,000 posts and then finds
        // nothing to write.
        return {document(0, false), document(0, false)};
    }
    if (kind == "tenNew") {
        // Each switch between these two inserts 10 posts, deletes 10 and moves 4,990 by ten
        // places. Going back does the same in the other direction, so odd and even iterations cost
        // alike.
        return {document(0, false), document(newPerRefresh, false)};
    }
    return {document(0, false), document(0, true)}; // allChanged
}

// A store with the benchmark feed (holding the first document) and a second feed as large.
std::unique_ptr<Store> prepareStore(const QString& path, QUuid& feedID)
{
    auto store = Store::open(path).store;
    ModelContext& context = store->mainContext();
    // With autosave off, the explicit save calls decide when changes are written, and the timed
    // loops count that cost inside their own iteration.
    context.setAutosaveEnabled(false);
    const FeedPtr feed =
        makeFeed(QStringLiteral("https://bench.example/feed"), QStringLiteral("B"));
    const FeedPtr other =
        makeFeed(QStringLiteral("https://other.example/feed"), QStringLiteral("O"));
    context.insert(feed);
    context.insert(other);
    context.mergePosts(feed->id, document(0, false));
    // The second feed holds the same entry keys as the first, so a merge has to match by feed as
    // well as by key, and the Post table has 10,000 rows of which half belong to the measured
    // feed.
    context.mergePosts(other->id, document(0, false));
    context.save();
    feedID = feed->id;
    return store;
}

void mergeThroughTheStore(benchmark::State& state, const std::string& kind)
{
    // Declared before the store, so it is destroyed after it: the store closes its file before the
    // directory is deleted.
    QTemporaryDir dir;
    QUuid feedID;
    auto store = prepareStore(dir.filePath(QStringLiteral("store.sqlite")), feedID);
    ModelContext& context = store->mainContext();
    const Documents documents = documentsFor(kind);
    // Starts with the second document because the first is already stored. Starting with the first
    // would make the opening iteration of tenNew and allChanged a merge without changes.
    bool second = true;
    for (auto _ : state) {
        context.mergePosts(feedID, second ? documents.second : documents.first);
        second = !second;
        // Saving is part of the timed work, since the bare SQLite version also commits within each
        // iteration.
        if (!context.save()) {
            state.SkipWithError("save failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * postsPerFeed);
}

// What every refresh did before: all posts of the feed removed, the document's inserted.
void replaceAllThroughTheStore(benchmark::State& state)
{
    QTemporaryDir dir;
    QUuid feedID;
    auto store = prepareStore(dir.filePath(QStringLiteral("store.sqlite")), feedID);
    ModelContext& context = store->mainContext();
    const std::vector<Incoming> entries = document(0, false);
    for (auto _ : state) {
        for (const PostPtr& old : context.fetchPosts(feedID)) {
            context.remove(old);
        }
        // Numbers the posts from 0 in document order. Every iteration leaves the same 5,000
        // entries behind, so the next one again removes 5,000 and inserts 5,000.
        std::int64_t orderIndex = 0;
        for (const Incoming& entry : entries) {
            context.insert(makePost(feedID,
                                    entry.title,
                                    entry.link,
                                    entry.publicationDate,
                                    entry.postDescription,
                                    orderIndex++,
                                    entry.entryKey));
        }
        if (!context.save()) {
            state.SkipWithError("save failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * postsPerFeed);
}

// The same merge with nothing but SQLite and the standard library.
class BareMerge
{
public:
    // The file must already exist with its Post table: the open flags do not create one, and the
    // statements below can only be prepared against an existing schema.
    explicit BareMerge(const QString& path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        // The synchronous and cache settings belong to a connection, not to the file, so they have
        // to be set here again. A negative cache size counts KiB, which makes -16384 a cache of 16
        // MiB.
        sqlite3_exec(m_db,
                     "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; "
                     "PRAGMA cache_size = -16384",
                     nullptr,
                     nullptr,
                     nullptr);
        sqlite3_prepare_v2(m_db,
                           "SELECT id, entryKey, title, link, publicationDate, postDescription, "
                           "orderIndex FROM Post WHERE feedID = ?1",
                           -1,
                           &m_select,
                           nullptr);
        // Leaves isRead, firstSeen and entryKey out, so a matched post keeps its read state and
        // the time it was first seen.
        sqlite3_prepare_v2(m_db,
                           "UPDATE Post SET title = ?2, link = ?3, publicationDate = ?4, "
                           "postDescription = ?5, orderIndex = ?6 WHERE id = ?1",
                           -1,
                           &m_update,
                           nullptr);
        sqlite3_prepare_v2(m_db,
                           "INSERT INTO Post (id, feedID, title, link, publicationDate, "
                           "postDescription, orderIndex, entryKey, isRead, firstSeen) VALUES "
                           "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, ?9)",
                           -1,
                           &m_insert,
                           nullptr);
        sqlite3_prepare_v2(m_db, "DELETE FROM Post WHERE id = ?1", -1, &m_delete, nullptr);
    }

    ~BareMerge()
    {
        // Statements are finalized before their connection is closed. Finalizing a null statement
        // does nothing, so one that was never prepared needs no check.
        for (sqlite3_stmt* statement : {m_select, m_update, m_insert, m_delete}) {
            sqlite3_finalize(statement);
        }
        sqlite3_close_v2(m_db);
    }

    // A copy would hold the same handles, and both destructors would finalize and close them.
    BareMerge(const BareMerge&) = delete;
    BareMerge& operator=(const BareMerge&) = delete;

    // Reads the feed's rows into memory, then gives each entry one of three outcomes: equal to its
    // row and skipped, different and updated, or without a free row and inserted. Rows that no
    // entry claimed are deleted at the end. Every entry must have a publicationDate, because it is
    // dereferenced without a check.
    bool merge(const QUuid& feedID, const std::vector<Incoming>& entries)
    {
        struct Row
        {
            std::string id, title, link, description;
            double date = 0;
            bool hasDescription = false;
            sqlite3_int64 orderIndex = 0;
            // Set once an entry has claimed the row. It stops a second entry with the same key
            // from using the row again and protects the row from the final delete.
            bool taken = false;
        };

        // Bound below with SQLITE_STATIC, so SQLite keeps a pointer to these bytes instead of a
        // copy. The array has to outlive every step of the select and the insert in this call.
        const QByteArray feedText = feedID.toByteArray(QUuid::WithoutBraces);
        std::vector<Row> rows;
        std::unordered_map<std::string, std::size_t> byKey;
        sqlite3_bind_text(m_select, 1, feedText.constData(), -1, SQLITE_STATIC);
        while (sqlite3_step(m_select) == SQLITE_ROW) {
            // Stores the index the row is about to get. An index stays valid when the vector
            // grows, where a pointer would not. emplace keeps the first row of a repeated key;
            // later ones are never claimed and end up deleted.
            byKey.emplace(text(m_select, 1), rows.size());
            rows.push_back({.id = text(m_select, 0),
                            .title = text(m_select, 2),
                            .link = text(m_select, 3),
                            .description = text(m_select, 5),
                            .date = sqlite3_column_double(m_select, 4),
                            .hasDescription = sqlite3_column_type(m_select, 5) != SQLITE_NULL,
                            .orderIndex = sqlite3_column_int64(m_select, 6)});
        }
        // Without the reset, binding a feed to this statement in the next call would fail with
        // SQLITE_MISUSE.
        sqlite3_reset(m_select);
        bool begun = false;
        // The transaction opens at the first actual write, so an unchanged document takes no write
        // lock and has nothing to commit.
        const auto begin = [&] {
            if (!begun) {
                sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
                begun = true;
            }
        };
        const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Incoming& entry = entries[i];
            const QByteArray title = entry.title.toUtf8();
            const QByteArray link = entry.link.toUtf8();
            const QByteArray description = entry.postDescription.value_or(QString()).toUtf8();
            const double date =
                static_cast<double>(entry.publicationDate->toMSecsSinceEpoch()) / 1000.0;
            const auto found = byKey.find(entry.entryKey.toStdString());
            sqlite3_stmt* write = m_insert;
            // An entry that repeats an earlier entry's key finds the row taken and is inserted as
            // a post of its own.
            if (found != byKey.end() && !rows[found->second].taken) {
                Row& row = rows[found->second];
                // Marked before the comparison, because an unchanged row leaves through the
                // continue and must still escape the delete below.
                row.taken = true;
                // The position counts as content. With ten new entries on top, the row stored at 0
                // is now entry 10, so it is updated although its text is the same. The dates can
                // be compared exactly, since a REAL column gives back the same double that was
                // bound.
                if (row.title == title.constData() && row.link == link.constData() &&
                    row.date == date && row.hasDescription == entry.postDescription.has_value() &&
                    row.description == description.constData() &&
                    row.orderIndex == static_cast<sqlite3_int64>(i)) {
                    continue;
                }
                write = m_update;
                sqlite3_bind_text(write, 1, row.id.c_str(), -1, SQLITE_TRANSIENT);
            } else {
                const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
                // The id array is gone at the closing brace, before the statement is stepped, so
                // SQLite has to take its own copy.
                sqlite3_bind_text(write, 1, id.constData(), -1, SQLITE_TRANSIENT);
            }
            begin();
            // Parameter 1 is the id in both statements. The update continues with title at 2 and
            // ends with orderIndex at 6; the insert has feedID at 2, which moves title to 3 and
            // orderIndex to 7, followed by the key at 8 and firstSeen at 9. The binds below must
            // keep the order of the SQL.
            int column = 2;
            if (write == m_insert) {
                sqlite3_bind_text(write, column++, feedText.constData(), -1, SQLITE_STATIC);
            }
            sqlite3_bind_text(write, column++, title.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(write, column++, link.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(write, column++, date);
            sqlite3_bind_text(write, column++, description.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(write, column++, static_cast<sqlite3_int64>(i));
            if (write == m_insert) {
                const QByteArray key = entry.entryKey.toUtf8();
                sqlite3_bind_text(write, column++, key.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_double(write, column++, now);
            }
            sqlite3_step(write);
            // Makes the statement ready for new values. The old bindings survive a reset, but each
            // later use binds every parameter again.
            sqlite3_reset(write);
        }
        // What is left has no entry in the document. In the tenNew case these are the ten posts
        // that the other document does not contain.
        for (const Row& row : rows) {
            if (!row.taken) {
                begin();
                sqlite3_bind_text(m_delete, 1, row.id.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_step(m_delete);
                sqlite3_reset(m_delete);
            }
        }
        // With nothing written there is no transaction to commit, and the merge counts as
        // successful.
        return !begun || sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    static std::string text(sqlite3_stmt* statement, int column)
    {
        // The text is fetched before its length, so that sqlite3_column_bytes measures the UTF-8
        // form returned here.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        // A NULL column gives a null pointer, from which a std::string must not be built, so it
        // becomes an empty string.
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                 : std::string();
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_select = nullptr;
    sqlite3_stmt* m_update = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_delete = nullptr;
};

void mergeOnBareSQLite(benchmark::State& state, const std::string& kind)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    QUuid feedID;
    // The reset closes the store at once, before BareMerge opens its own connection to the file.
    prepareStore(path, feedID).reset(); // the same file and schema to start from
    BareMerge bare(path);
    const Documents documents = documentsFor(kind);
    bool second = true;
    for (auto _ : state) {
        if (!bare.merge(feedID, second ? documents.second : documents.first)) {
            state.SkipWithError("commit failed");
        }
        second = !second;
    }
    state.SetItemsProcessed(state.iterations() * postsPerFeed);
}

// A first-release store: its tables, version 1, `posts` posts in feeds of 1,000.
void writeFirstReleaseStore(const QString& path, int posts)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; BEGIN IMMEDIATE;"
                 "CREATE TABLE Feed (id TEXT NOT NULL, url TEXT NOT NULL, title TEXT NOT NULL);"
                 "CREATE TABLE Post (id TEXT NOT NULL, feedID TEXT NOT NULL, title TEXT NOT NULL, "
                 "link TEXT NOT NULL, publicationDate REAL, postDescription TEXT, orderIndex "
                 "INTEGER NOT NULL);"
                 "CREATE INDEX Post_feedID ON Post (feedID); PRAGMA user_version = 1;",
                 nullptr,
                 nullptr,
                 nullptr);
    sqlite3_stmt* feed = nullptr;
    sqlite3_stmt* post = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Feed VALUES (?1, ?2, ?3)", -1, &feed, nullptr);
    sqlite3_prepare_v2(
        db, "INSERT INTO Post VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)", -1, &post, nullptr);
    const std::string description(400, 'd');
    QByteArray feedID;
    for (int i = 0; i < posts; ++i) {
        // Starts a new feed at posts 0, 1000, 2000 and so on, so 50,000 posts make 50 feeds. Posts
        // are bound to the latest feedID, so this must run before the post is inserted.
        if (i % 1000 == 0) {
            feedID = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
            const std::string url = "https://f" + std::to_string(i) + ".example/feed";
            sqlite3_bind_text(feed, 1, feedID.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(feed, 2, url.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(feed, 3, "Feed", -1, SQLITE_STATIC);
            sqlite3_step(feed);
            sqlite3_reset(feed);
        }
        const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        const std::string title = "Post number " + std::to_string(i);
        const std::string link = "https://f.example/" + std::to_string(i);
        sqlite3_bind_text(post, 1, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(post, 2, feedID.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(post, 3, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(post, 4, link.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(post, 5, 1700000000.0 + i);
        sqlite3_bind_text(post, 6, description.c_str(), -1, SQLITE_STATIC);
        // The position starts again in each feed: post 1000 is number 0 of the second feed.
        sqlite3_bind_int64(post, 7, i % 1000);
        sqlite3_step(post);
        sqlite3_reset(post);
    }
    // Both statements have to be finalized first, since sqlite3_close refuses to close a
    // connection that still has some.
    sqlite3_finalize(feed);
    sqlite3_finalize(post);
    // Ends the transaction opened with the tables. One commit for all rows avoids a sync to disk
    // for each insert.
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Timed once per run (an upgrade happens once per file); prints time and sizes.
void reportUpgrade()
{
    constexpr int posts = 50000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    writeFirstReleaseStore(path, posts);
    // Taken after the writer has closed its connection. Closing the last one moves the write-ahead
    // log into the main file, so this size covers all posts.
    const qint64 before = QFileInfo(path).size();
    QElapsedTimer timer;
    // Only the open is timed; building the old store and closing the upgraded one stay outside.
    timer.start();
    auto store = Store::open(path).store;
    const qint64 elapsed = timer.elapsed();
    if (!store) {
        std::printf("upgrade of a version-1 store failed\n");
        return;
    }
    store.reset(); // merges the log into the file
    std::printf("upgrade of a version-1 store of %d posts: %lld ms; file %.1f MB before, %.1f MB "
                "after\n",
                posts,
                static_cast<long long>(elapsed),
                static_cast<double>(before) / 1e6,
                static_cast<double>(QFileInfo(path).size()) / 1e6);
}

void ratio(const tramlo::bench::RatioReporter& reporter,
           const char* what,
           const std::string& a,
           const std::string& b,
           const char* target)
{
    // A benchmark that did not run, for example because a filter on the command line left it out,
    // has no time, and its line is then not printed.
    const auto first = reporter.timeOf(a);
    const auto second = reporter.timeOf(b);
    // The ratio is a divided by b, so 3 ms against 2 ms prints 1.50 and a figure below 1 means a
    // was faster. The check on b prevents a division by zero.
    if (first && second && *second > 0) {
        std::printf("%s: %.2f ms against %.2f ms, ratio %.2f (%s)\n",
                    what,
                    *first,
                    *second,
                    *first / *second,
                    target);
    }
}

} // namespace

// BENCHMARK_CAPTURE joins function and case name with a slash, as in
// mergeThroughTheStore/unchanged. main looks times up by these names, so renaming a function or a
// case means changing the strings there too.
BENCHMARK_CAPTURE(mergeThroughTheStore, unchanged, std::string("unchanged"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mergeOnBareSQLite, unchanged, std::string("unchanged"))
    ->Unit(benchmark::kMillisecond);
// The minimum time asks the library to keep iterating for about two seconds, which gives slow
// cases like this one more iterations to average over.
BENCHMARK(replaceAllThroughTheStore)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(mergeThroughTheStore, tenNew, std::string("tenNew"))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(mergeOnBareSQLite, tenNew, std::string("tenNew"))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(mergeThroughTheStore, allChanged, std::string("allChanged"))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(mergeOnBareSQLite, allChanged, std::string("allChanged"))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the context's timers and announcements need one
    // Takes the library's own flags, such as a filter, out of argc and argv, and must come before
    // the benchmarks are run.
    benchmark::Initialize(&argc, argv);
    tramlo::bench::RatioReporter reporter;
    // Fills the reporter, so every ratio call has to come after it.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    ratio(reporter,
          "merge of 5,000 posts, 10 new on top (the rest move down one place each)",
          "mergeThroughTheStore/tenNew",
          "mergeOnBareSQLite/tenNew",
          "target within 2");
    ratio(reporter,
          "merge of 5,000 posts, all changed",
          "mergeThroughTheStore/allChanged",
          "mergeOnBareSQLite/allChanged",
          "target within 2");
    ratio(reporter,
          "merge of an unchanged 5,000-post document against replacing all posts",
          "mergeThroughTheStore/unchanged",
          "replaceAllThroughTheStore",
          "target under 0.2");
    ratio(reporter,
          "merge of an unchanged 5,000-post document against bare SQLite",
          "mergeThroughTheStore/unchanged",
          "mergeOnBareSQLite/unchanged",
          "for reference");
    // Not a registered benchmark, so it runs whatever filter is given.
    reportUpgrade();
    benchmark::Shutdown();
    return 0;
}
