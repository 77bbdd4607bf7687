// Figures for a large reader's store, made by a generator: 500 feeds in 20 folders, 200,000
// posts, 50,000 of them unread. Each case runs in turn with its anchor, round after round (A B A
// B ...), and prints medians with their ranges: opening All Unread against a 20-post feed (aim:
// within 2x), a search keystroke in All Unread (aim: < 16 ms), Next Unread (aim: < 16 ms), the
// built app's start to its first paint against an empty store (aim: within 1.2x), and one
// refresh's merge into a feed with a long history against the merge into a feed of the document
// alone, as before posts stayed (aim: within 1.2x). Starred, a folder and the merges also run on
// a copy of the store without the newest-first indexes, in turn with the store itself. Prints
// figures; never pass/fail.

#include "AppLaunch.h"
#include "FirstPaint.h"

#include "model/ModelContext.h"
#include "model/Store.h"
#include "sync/Downloader.h"
#include "sync/RSSManager.h"
#include "sync/RefreshQueue.h"
#include "ui/ContentView.h"
#include "ui/PostCardList.h"
#include "ui/PostListModel.h"
#include "ui/PostListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace tramlo;

namespace {

constexpr int feedCount = 500;
constexpr int folderCount = 20;
constexpr int feedsInFolders = 400; // 20 each; the last 100 at the top level
constexpr int postsPerFeed = 400;   // 200,000 in all
constexpr int unreadPerFeed = 100;  // 50,000 in all
constexpr int starredPerFeed = 2;
constexpr int viewWidth = 900;
constexpr int viewHeight = 800;

// The store as this release writes it, filled around the store in one transaction for speed.
// Addresses point at a closed loopback port, so the app's refresh at start fails at once.
bool fillStore(const std::string& path, QUuid& shortFeed)
{
    if (!model::Store::open(QString::fromStdString(path)).store) {
        return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        return false;
    }
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* folder = nullptr;
    sqlite3_stmt* feed = nullptr;
    sqlite3_stmt* post = nullptr;
    sqlite3_prepare_v2(
        db, "INSERT INTO Folder (id, title, orderIndex) VALUES (?1, ?2, ?3)", -1, &folder, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO Feed (id, url, title, folderID) VALUES (?1, ?2, ?3, ?4)",
                       -1,
                       &feed,
                       nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO Post (id, feedID, title, link, publicationDate, "
                       "postDescription, orderIndex, entryKey, isRead, firstSeen, isStarred) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                       -1,
                       &post,
                       nullptr);
    std::vector<QByteArray> folders;
    for (int f = 0; f < folderCount; ++f) {
        folders.push_back(QUuid::createUuid().toByteArray(QUuid::WithoutBraces));
        const std::string title = "Folder " + std::to_string(f);
        sqlite3_bind_text(folder, 1, folders.back().constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(folder, 2, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(folder, 3, f);
        sqlite3_step(folder);
        sqlite3_reset(folder);
    }
    const std::string description(300, 'x');
    for (int f = 0; f <= feedCount; ++f) {
        // One more feed of 20 posts, all read: the anchor of the views.
        const bool isShort = f == feedCount;
        const QUuid id = QUuid::createUuid();
        const QByteArray feedID = id.toByteArray(QUuid::WithoutBraces);
        if (isShort) {
            shortFeed = id;
        }
        const std::string url = "http://127.0.0.1:9/feed-" + std::to_string(f) + ".xml";
        const std::string title = "Feed number " + std::to_string(f);
        sqlite3_bind_text(feed, 1, feedID.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(feed, 2, url.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(feed, 3, title.c_str(), -1, SQLITE_TRANSIENT);
        if (f < feedsInFolders) {
            sqlite3_bind_text(feed, 4, folders[f % folderCount].constData(), -1, SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(feed, 4);
        }
        sqlite3_step(feed);
        sqlite3_reset(feed);
        const int posts = isShort ? 20 : postsPerFeed;
        for (int i = 0; i < posts; ++i) {
            const QByteArray postID = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
            const std::string postTitle = "Post number " + std::to_string(i) + " of " + title;
            const std::string link =
                "https://f" + std::to_string(f) + ".example/" + std::to_string(i) + ".html";
            sqlite3_bind_text(post, 1, postID.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(post, 2, feedID.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(post, 3, postTitle.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(post, 4, link.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(post, 5, 1700000000.0 - 3600.0 * i - f);
            sqlite3_bind_text(post, 6, description.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(post, 7, i);
            sqlite3_bind_text(post, 8, link.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(post, 9, !isShort && i < unreadPerFeed ? 0 : 1);
            sqlite3_bind_double(post, 10, 1700000000.0);
            sqlite3_bind_int(
                post, 11, !isShort && i % (postsPerFeed / starredPerFeed) == 0 ? 1 : 0);
            sqlite3_step(post);
            sqlite3_reset(post);
        }
    }
    sqlite3_finalize(folder);
    sqlite3_finalize(feed);
    sqlite3_finalize(post);
    const bool committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return committed;
}

struct Figures
{
    std::vector<double> ms;

    double median() const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        return n == 0 ? 0 : n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }

    void print(const char* name) const
    {
        std::printf("  %-44s median %8.2f ms  range %.2f-%.2f ms  (%zu runs)\n",
                    name,
                    median(),
                    *std::min_element(ms.begin(), ms.end()),
                    *std::max_element(ms.begin(), ms.end()),
                    ms.size());
    }
};

double timed(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Builds and shows the list of a selection, returning once its cards first painted.
std::unique_ptr<ui::PostListView> openAndPaint(model::ModelContext& context,
                                               const ui::SidebarSelection& selection)
{
    return tramlo::bench::showUntilPainted(
        std::make_unique<ui::PostListView>(context, selection), viewWidth, viewHeight);
}

// A document of `size` entries starting at `first`: each refresh moves on by a few entries.
std::vector<model::ModelContext::IncomingPost> document(int first, int size)
{
    std::vector<model::ModelContext::IncomingPost> entries;
    for (int i = first; i < first + size; ++i) {
        const QString key = QStringLiteral("https://merge.example/%1").arg(i);
        entries.push_back({.entryKey = key,
                           .title = QStringLiteral("Entry %1").arg(i),
                           .link = key,
                           .publicationDate = QDateTime::fromSecsSinceEpoch(1800000000 - i * 60),
                           .postDescription = QStringLiteral("Text of entry %1").arg(i),
                           .content = std::nullopt});
    }
    return entries;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    bench::Home large;
    bench::Home empty;
    QUuid shortFeed;
    QElapsedTimer writing;
    writing.start();
    if (!fillStore(large.storePath().string(), shortFeed)) {
        std::fprintf(stderr, "cannot write the store\n");
        return 1;
    }
    std::printf("store: %d feeds in %d folders, %d posts, %d unread, written in %.1f s\n",
                feedCount,
                folderCount,
                feedCount * postsPerFeed,
                feedCount * unreadPerFeed,
                static_cast<double>(writing.elapsed()) / 1000.0);

    // The built app, start to first paint, the large store in turn with an empty one.
    Figures startEmpty;
    Figures startLarge;
    for (bench::Home* home : {&empty, &large}) {
        bench::runOnce(TRAMLO_FEED_BINARY, *home); // warms the page cache, makes the empty store
    }
    for (int round = 0; round < rounds; ++round) {
        startEmpty.ms.push_back(bench::runOnce(TRAMLO_FEED_BINARY, empty) * 1000.0);
        startLarge.ms.push_back(bench::runOnce(TRAMLO_FEED_BINARY, large) * 1000.0);
    }

    QApplication app(argc, argv);
    auto store = model::Store::open(QString::fromStdString(large.storePath().string())).store;
    if (!store) {
        std::fprintf(stderr, "cannot open the store\n");
        return 1;
    }
    model::ModelContext& context = store->mainContext();
    context.setAutosaveEnabled(false);

    // The same store as it was before the newest-first indexes: a copy without them, which the
    // app reads as it did then (its statements name no index).
    QTemporaryDir unindexedDir;
    const QString unindexedPath = unindexedDir.filePath(QStringLiteral("unindexed.sqlite"));
    if (!QFile::copy(QString::fromStdString(large.storePath().string()), unindexedPath)) {
        std::fprintf(stderr, "cannot copy the store\n");
        return 1;
    }
    {
        sqlite3* db = nullptr;
        sqlite3_open(unindexedPath.toUtf8().constData(), &db);
        sqlite3_exec(db,
                     "DROP INDEX Post_feedNewest; DROP INDEX Post_unreadNewest; "
                     "DROP INDEX Post_starredNewest; VACUUM",
                     nullptr,
                     nullptr,
                     nullptr);
        sqlite3_close(db);
    }
    auto unindexedStore = model::Store::open(unindexedPath).store;
    if (!unindexedStore) {
        std::fprintf(stderr, "cannot open the copy\n");
        return 1;
    }
    model::ModelContext& unindexed = unindexedStore->mainContext();
    unindexed.setAutosaveEnabled(false);
    const QUuid folderID = context.folders().front().id;

    // Opening All Unread (50,000 posts of 500 feeds), Starred and a folder of 20 feeds against a
    // feed of 20, to the first paint; each also on the copy without the indexes.
    Figures openShort;
    Figures openUnread;
    Figures openUnreadBefore;
    Figures openStarred;
    Figures openStarredBefore;
    Figures openFolder;
    Figures openFolderBefore;
    const auto open = [](model::ModelContext& c, const ui::SidebarSelection& selection) {
        const double ms = timed([&] { openAndPaint(c, selection); });
        QCoreApplication::processEvents();
        return ms;
    };
    for (int round = 0; round < rounds; ++round) {
        openShort.ms.push_back(open(context, ui::SidebarSelection::feed(shortFeed)));
        openUnread.ms.push_back(open(context, ui::SidebarSelection::allUnread()));
        openUnreadBefore.ms.push_back(open(unindexed, ui::SidebarSelection::allUnread()));
        openStarred.ms.push_back(open(context, ui::SidebarSelection::starred()));
        openStarredBefore.ms.push_back(open(unindexed, ui::SidebarSelection::starred()));
        openFolder.ms.push_back(open(context, ui::SidebarSelection::folder(folderID)));
        openFolderBefore.ms.push_back(open(unindexed, ui::SidebarSelection::folder(folderID)));
    }

    // The store's part of opening All Unread: reading and ordering its posts.
    Figures fetchUnread;
    for (int round = 0; round < rounds; ++round) {
        fetchUnread.ms.push_back(timed([&] {
            const auto posts = context.fetchUnreadPosts(model::PostOrder::NewestFirst);
            if (posts.empty()) {
                std::fprintf(stderr, "no unread posts\n");
            }
        }));
    }

    // A search keystroke in All Unread, after the first (which reads the rest of the view and
    // folds every post once), and that first one.
    Figures keystroke;
    Figures firstKeystroke;
    for (int round = 0; round < rounds; ++round) {
        std::unique_ptr<ui::PostListView> view =
            openAndPaint(context, ui::SidebarSelection::allUnread());
        view->showFind();
        firstKeystroke.ms.push_back(timed([&] {
            view->searchField()->setText(QStringLiteral("p"));
            view->cardList()->viewport()->repaint();
        }));
        view.reset();
        QCoreApplication::processEvents();
    }
    {
        std::unique_ptr<ui::PostListView> view =
            openAndPaint(context, ui::SidebarSelection::allUnread());
        view->showFind();
        view->searchField()->setText(QStringLiteral("p"));
        const QStringList texts{QStringLiteral("nu"),
                                QStringLiteral("num"),
                                QStringLiteral("number 1"),
                                QStringLiteral("number 12 of feed number 4"),
                                QStringLiteral("number 1"),
                                QStringLiteral("numb")};
        for (int round = 0; round < rounds; ++round) {
            for (const QString& text : texts) {
                keystroke.ms.push_back(timed([&] {
                    view->searchField()->setText(text);
                    view->cardList()->viewport()->repaint();
                }));
            }
        }
    }

    // Next Unread in All Unread: the next card current, scrolled to, read, repainted; the
    // announcement of the mark delivered.
    Figures nextUnread;
    {
        sync::Downloader downloader;
        sync::RefreshQueue queue(downloader);
        sync::RSSManager manager(queue);
        ui::ContentView window(context, manager); // never shown: no refresh reaches out
        window.resize(1200, viewHeight);
        window.selectAllUnread();
        for (int i = 0; i < 20 * rounds; ++i) {
            nextUnread.ms.push_back(timed([&] {
                window.nextUnreadAction()->trigger();
                QCoreApplication::processEvents();
            }));
        }
    }

    // One refresh's merge: a 50-entry document moving on by 5 entries each time, into a feed
    // that keeps 1,000 posts beyond it, against the same into a feed keeping nothing beyond it
    // (what every merge did before posts stayed). The context saves each merge.
    Figures mergeToday;
    Figures mergeHistory;
    Figures mergeTodayBefore;
    Figures mergeHistoryBefore;
    {
        struct Feeds
        {
            model::FeedPtr today;
            model::FeedPtr history;
        };

        const auto prepare = [](model::ModelContext& c) {
            const Feeds feeds{.today = model::makeFeed(QStringLiteral("https://t.example/"), {}),
                              .history = model::makeFeed(QStringLiteral("https://h.example/"), {})};
            c.insert(feeds.today);
            c.insert(feeds.history);
            // The long history: 1,000 earlier entries, read and first seen a day ago.
            c.mergePosts(feeds.history->id, document(1000, 1000));
            for (const model::PostPtr& post : c.fetchPosts(feeds.history->id)) {
                c.setRead(post, true);
            }
            c.save();
            return feeds;
        };
        const Feeds indexedFeeds = prepare(context);
        const Feeds unindexedFeeds = prepare(unindexed);
        int first = 0;
        const model::HistoryRule keepNothing{.keepPeriod = std::chrono::days(30), .maximumKept = 0};
        const model::HistoryRule usual;
        const auto merge = [&](model::ModelContext& c,
                               const model::FeedPtr& feed,
                               const std::vector<model::ModelContext::IncomingPost>& entries,
                               const model::HistoryRule& rule) {
            c.setHistoryRule(rule);
            return timed([&] {
                c.mergePosts(feed->id, entries);
                c.save();
            });
        };
        // The same merges into the copy without the newest-first indexes, in turn.
        for (int round = 0; round < 4 * rounds; ++round) {
            const auto entries = document(first, 50);
            mergeToday.ms.push_back(merge(context, indexedFeeds.today, entries, keepNothing));
            mergeTodayBefore.ms.push_back(
                merge(unindexed, unindexedFeeds.today, entries, keepNothing));
            mergeHistory.ms.push_back(merge(context, indexedFeeds.history, entries, usual));
            mergeHistoryBefore.ms.push_back(
                merge(unindexed, unindexedFeeds.history, entries, usual));
            first = (first + 5) % 950; // entries leave and come back, as a feed's window moves
        }
    }

    std::printf("\nstart-up of the built app (offscreen, to its first paint):\n");
    startEmpty.print("empty store");
    startLarge.print("500 feeds, 200,000 posts");
    std::printf("  ratio: %.2f (aim: within 1.2)\n", startLarge.median() / startEmpty.median());
    std::printf("\nopening a list, to its first paint:\n");
    openShort.print("a feed of 20 posts");
    openUnread.print("All Unread (50,000 posts)");
    std::printf("  ratio: %.2f (aim: within 2)\n", openUnread.median() / openShort.median());
    openUnreadBefore.print("All Unread without the newest-first indexes");
    std::printf("  ratio: %.2f\n", openUnreadBefore.median() / openShort.median());
    openStarred.print("Starred (1,000 posts)");
    std::printf("  ratio: %.2f\n", openStarred.median() / openShort.median());
    openStarredBefore.print("Starred without the indexes");
    std::printf("  ratio: %.2f\n", openStarredBefore.median() / openShort.median());
    openFolder.print("a folder of 20 feeds (8,000 posts)");
    std::printf("  ratio: %.2f\n", openFolder.median() / openShort.median());
    openFolderBefore.print("the folder without the indexes");
    std::printf("  ratio: %.2f\n", openFolderBefore.median() / openShort.median());
    fetchUnread.print("of which the store's fetch of All Unread");
    std::printf("\nin All Unread:\n");
    keystroke.print("a search keystroke (aim: < 16 ms)");
    firstKeystroke.print("the first keystroke, which reads every post");
    nextUnread.print("Next Unread (aim: < 16 ms)");
    std::printf("\none refresh's merge, saved:\n");
    mergeToday.print("nothing kept beyond the document");
    mergeHistory.print("1,000 kept beyond the document");
    std::printf("  ratio: %.2f (aim: within 1.2)\n", mergeHistory.median() / mergeToday.median());
    mergeTodayBefore.print("nothing kept, without the newest-first indexes");
    mergeHistoryBefore.print("1,000 kept, without the newest-first indexes");
    std::printf("  the indexes' cost: %.2fx and %.2fx\n",
                mergeToday.median() / mergeTodayBefore.median(),
                mergeHistory.median() / mergeHistoryBefore.median());
    return 0;
}
