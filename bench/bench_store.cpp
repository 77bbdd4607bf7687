// Figures for the store: replacing all posts of one feed (what every refresh does) through the
// store and through bare SQLite in one transaction, side by side with their ratio; and a live
// query brought up to date over 10,000 posts of one feed among 50,000. Never pass/fail.

#include "RatioReporter.h"

#include "model/LiveQuery.h"
#include "model/Store.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <vector>

using namespace tramlo::model;

namespace {

// Both sides delete and insert this many posts in each iteration, and the starting store holds
// twice as many, one batch for each of its two feeds.
constexpr int postsPerRefresh = 5000;

// What one refresh brings: the texts of its entries, built once so both sides do the same work.
struct Entry
{
    QString title;
    QString link;
    QDateTime date;
    QString description;
};

// The list is a function-local static, built on the first call. Both benchmarks first reach it
// through storeWithOneFeed, before their timed loops, so building the texts is not measured.
const std::vector<Entry>& entries()
{
    static const std::vector<Entry> list = [] {
        std::vector<Entry> made;
        const QDateTime start(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
        for (int i = 0; i < postsPerRefresh; ++i) {
            // Dates run one hour apart from 08:00 on 1 January 2026: entry 0 gets the start
            // itself, entry 24 the same hour on the next day.
            made.push_back({QStringLiteral("Entry number %1 of the benchmark feed").arg(i),
                            QStringLiteral("https://bench.example/articles/%1.html").arg(i),
                            start.addSecs(3600LL * i),
                            QStringLiteral("A plain-text description of a typical length, "
                                           "cut down from the article's first paragraph. ")
                                .repeated(3)});
        }
        return made;
    }();
    return list;
}

// The number i picks the entry and is also passed on as the post's last argument. The lookup is
// unchecked, so i must stay from 0 to postsPerRefresh - 1.
PostPtr postFor(const QUuid& feedID, int i)
{
    const Entry& entry = entries()[static_cast<std::size_t>(i)];
    return makePost(feedID, entry.title, entry.link, entry.date, entry.description, i);
}

// Writes two feeds with the same 5,000 entries each, but hands back only the first one's id
// through feedID. The second feed's posts stay in the table throughout, so finding the posts to
// replace means picking half of the rows.
std::unique_ptr<Store> storeWithOneFeed(const QString& path, QUuid& feedID)
{
    auto store = Store::open(path).store;
    ModelContext& context = store->mainContext();
    context.setAutosaveEnabled(false);
    const FeedPtr feed =
        makeFeed(QStringLiteral("https://bench.example/feed"), QStringLiteral("B"));
    const FeedPtr other =
        makeFeed(QStringLiteral("https://other.example/feed"), QStringLiteral("O"));
    context.insert(feed);
    context.insert(other);
    for (int i = 0; i < postsPerRefresh; ++i) {
        context.insert(postFor(feed->id, i));
        context.insert(postFor(other->id, i));
    }
    context.save();
    feedID = feed->id;
    return store;
}

void replacePostsThroughTheStore(benchmark::State& state)
{
    // Declared before the store so that it is destroyed after it: the directory is deleted only
    // once the Store object is gone.
    QTemporaryDir dir;
    QUuid feedID;
    auto store = storeWithOneFeed(dir.filePath(QStringLiteral("store.sqlite")), feedID);
    ModelContext& context = store->mainContext();
    for (auto _ : state) {
        // Each pass removes what the pass before inserted, so every iteration starts from 5,000
        // posts in this feed. The fetch is timed too, as the bare side also reads its rows before
        // deleting them.
        for (const PostPtr& old : context.fetchPosts(feedID)) {
            context.remove(old);
        }
        for (int i = 0; i < postsPerRefresh; ++i) {
            context.insert(postFor(feedID, i));
        }
        if (!context.save()) {
            state.SkipWithError("save failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * postsPerRefresh);
}

// The same work with nothing but SQLite: read the rows, delete them, insert the new ones, commit.
void replacePostsOnBareSQLite(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    QUuid feedID;
    storeWithOneFeed(path, feedID).reset(); // the same file and schema to start from
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE, a missing file makes the open fail instead of quietly starting
    // an empty database without the schema.
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // With synchronous at FULL, a WAL commit waits for the log to be synced to disk, so that wait
    // is part of each measured iteration. The synchronous setting belongs to the connection and
    // has to be made here; the journal mode is kept in the file.
    sqlite3_exec(
        db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT rowid, id, feedID, title, link, publicationDate, postDescription, "
                       "orderIndex FROM Post WHERE feedID = ?1",
                       -1,
                       &select,
                       nullptr);
    sqlite3_prepare_v2(db, "DELETE FROM Post WHERE rowid = ?1", -1, &remove, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO Post (id, feedID, title, link, publicationDate, "
                       "postDescription, orderIndex) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                       -1,
                       &insert,
                       nullptr);
    // Bound below with SQLITE_STATIC, which makes SQLite keep the pointer instead of a copy, so
    // this array must outlive every step of the statements. Its form must match the stored ids, or
    // the select finds nothing.
    const QByteArray feedText = feedID.toByteArray(QUuid::WithoutBraces);

    // An owned copy of one row. The pointers SQLite returns for text columns are valid only until
    // the next step or reset, so the strings have to be copied.
    struct Row
    {
        sqlite3_int64 rowid;
        std::string id, feedID, title, link, description;
        double date;
        sqlite3_int64 orderIndex;
    };

    const auto text = [](sqlite3_stmt* s, int column) {
        // The text is asked for before its length, because sqlite3_column_text may convert the
        // value and so change the byte count. A NULL column gives a null pointer and becomes an
        // empty string.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, column)))
                 : std::string();
    };
    for (auto _ : state) {
        // One transaction spans the whole replacement. Without it each delete and each insert
        // would commit, and sync, on its own.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        std::vector<Row> rows;
        sqlite3_bind_text(select, 1, feedText.constData(), -1, SQLITE_STATIC);
        while (sqlite3_step(select) == SQLITE_ROW) {
            // The values follow the order of Row's fields, not of the columns: description (column
            // 6) comes before date (column 5).
            rows.push_back({sqlite3_column_int64(select, 0),
                            text(select, 1),
                            text(select, 2),
                            text(select, 3),
                            text(select, 4),
                            text(select, 6),
                            sqlite3_column_double(select, 5),
                            sqlite3_column_int64(select, 7)});
        }
        // The select is finished and reset before the first delete, so no read is open on the
        // table while its rows go away.
        sqlite3_reset(select);
        for (const Row& row : rows) {
            sqlite3_bind_int64(remove, 1, row.rowid);
            sqlite3_step(remove);
            sqlite3_reset(remove);
        }
        for (int i = 0; i < postsPerRefresh; ++i) {
            const Entry& entry = entries()[static_cast<std::size_t>(i)];
            const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
            const QByteArray title = entry.title.toUtf8();
            const QByteArray link = entry.link.toUtf8();
            const QByteArray description = entry.description.toUtf8();
            // The byte arrays die at the end of each pass while bindings last until they are
            // replaced, hence SQLITE_TRANSIENT, which makes SQLite take a copy.
            sqlite3_bind_text(insert, 1, id.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, feedText.constData(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, title.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, link.constData(), -1, SQLITE_TRANSIENT);
            // Stored as seconds since 1970 with a fraction: entry 0 has 1767254400000 ms and
            // becomes 1767254400.0.
            sqlite3_bind_double(
                insert, 5, static_cast<double>(entry.date.toMSecsSinceEpoch()) / 1000.0);
            sqlite3_bind_text(insert, 6, description.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 7, i);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            state.SkipWithError("commit failed");
        }
        // The copied texts are never read again; this keeps the compiler from dropping the work of
        // collecting them.
        benchmark::DoNotOptimize(rows.data());
    }
    // Statements go before the connection: sqlite3_close_v2 would otherwise keep the connection
    // alive until the last of them is finalized.
    sqlite3_finalize(select);
    sqlite3_finalize(remove);
    sqlite3_finalize(insert);
    sqlite3_close_v2(db);
    state.SetItemsProcessed(state.iterations() * postsPerRefresh);
}

// 50,000 posts in five feeds of 10,000; every fifth post has no date.
struct LargeStore
{
    // First member, so destroyed last, after the store whose file lies in it.
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    QUuid watchedFeed;
    // Assigned again for each feed after the first, so it ends up as the id of the fifth.
    QUuid otherFeed;

    LargeStore()
    {
        store = Store::open(dir.filePath(QStringLiteral("store.sqlite"))).store;
        ModelContext& context = store->mainContext();
        context.setAutosaveEnabled(false);
        const QDateTime start(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
        for (int f = 0; f < 5; ++f) {
            const FeedPtr feed = makeFeed(QStringLiteral("https://f%1.example/").arg(f),
                                          QStringLiteral("Feed %1").arg(f));
            context.insert(feed);
            (f == 0 ? watchedFeed : otherFeed) = feed->id;
            for (int i = 0; i < 10000; ++i) {
                std::optional<QDateTime> date;
                if (i % 5 != 0) {
                    // Scatters the dates over 100,000 minutes (about 69 days), so that insertion
                    // order is not date order: post 1 lands at minute 7919, post 13 at 102947 %
                    // 100000 = 2947. No two dated posts of one feed share a minute.
                    date = start.addSecs((i * 7919LL) % 100000 * 60);
                }
                context.insert(makePost(feed->id,
                                        QStringLiteral("Post %1 of feed %2").arg(i).arg(f),
                                        QStringLiteral("https://f%1.example/%2").arg(f).arg(i),
                                        date,
                                        QStringLiteral("Some description text. ").repeated(8),
                                        i % 100));
            }
        }
        context.save();
    }
};

// A change elsewhere makes the live query of a 10,000-post feed fetch and sort again (its
// records are held by the query, so the identity map hands them back).
void liveQueryReevaluation(benchmark::State& state)
{
    LargeStore large;
    ModelContext& context = large.store->mainContext();
    std::unique_ptr<PostQuery> query(postsOfFeed(context, large.watchedFeed));
    // One post of another feed, inserted and removed in turn, so the store never grows by more
    // than one post and the watched feed keeps its 10,000.
    const PostPtr elsewhere = makePost(large.otherFeed, QStringLiteral("x"), {}, {}, {}, 0);
    bool pending = false;
    for (auto _ : state) {
        if (pending) {
            context.remove(elsewhere);
        } else {
            context.insert(elsewhere);
        }
        pending = !pending;
        QCoreApplication::processEvents(); // the announcement, and with it the re-evaluation
    }
    if (query->results().size() != 10000) {
        state.SkipWithError("wrong result size");
    }
    // Counts the posts in the query's result, not the single post that changed.
    state.SetItemsProcessed(state.iterations() * 10000);
}

// The same fetch when no one holds the records: every row is read and made into a record.
void fetchPostsOfFeedCold(benchmark::State& state)
{
    LargeStore large;
    ModelContext& context = large.store->mainContext();
    for (auto _ : state) {
        // The result is a temporary, released before the next pass, so this loop keeps no records
        // from one fetch to the next.
        benchmark::DoNotOptimize(context.fetchPosts(large.watchedFeed, PostOrder::NewestFirst));
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

} // namespace

// The replacement pair runs for at least two seconds each, to steady the ratio. main looks both up
// by name, so renaming a function means changing the string there too.
BENCHMARK(replacePostsThroughTheStore)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(replacePostsOnBareSQLite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(liveQueryReevaluation)->Unit(benchmark::kMillisecond);
BENCHMARK(fetchPostsOfFeedCold)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the context's timers and announcements need one
    benchmark::Initialize(&argc, argv);
    tramlo::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto store = reporter.timeOf("replacePostsThroughTheStore");
    const auto bare = reporter.timeOf("replacePostsOnBareSQLite");
    // The ratio is printed only when both times are there and the divisor is above zero; 90 ms
    // against 60 ms would give 1.50.
    if (store && bare && *bare > 0) {
        std::printf("replace %d posts: store %.2f ms, bare SQLite %.2f ms, ratio %.2f (target "
                    "within 2)\n",
                    postsPerRefresh,
                    *store,
                    *bare,
                    *store / *bare);
    }
    benchmark::Shutdown();
    return 0;
}
