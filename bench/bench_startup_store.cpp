// Start-up time of tramlo-feed, from spawning the process to its exit right after the first paint
// of its window (offscreen), with a store of 200 feeds and 500,000 posts against an empty store,
// and against the same feeds without posts, measured in turn in the same run (medians). Prints the
// times and their ratios; the aim is within 1.2 of the empty store.

#include "AppLaunch.h"

#include "model/Store.h"

#include <QByteArray>
#include <QDir>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using tramlo::bench::Home;
using tramlo::bench::runOnce;

constexpr int feedCount = 200;
constexpr int postCount = 500000;

// The store as this release writes it, filled around the store (in one transaction) for speed.
// Feed addresses point at a closed loopback port, so the refresh at start-up fails at once.
bool fillStore(const fs::path& path, int postsPerFeed)
{
    if (!tramlo::model::Store::open(QString::fromStdString(path.string())).store) {
        return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        return false;
    }
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* feed = nullptr;
    sqlite3_stmt* post = nullptr;
    sqlite3_prepare_v2(
        db, "INSERT INTO Feed (id, url, title) VALUES (?1, ?2, ?3)", -1, &feed, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO Post (id, feedID, title, link, publicationDate, "
                       "postDescription, orderIndex, entryKey, isRead, firstSeen) VALUES (?1, ?2, "
                       "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                       -1,
                       &post,
                       nullptr);
    const std::string description(700, 'x'); // about the size of the posts of a real store
    for (int f = 0; f < feedCount; ++f) {
        const QByteArray feedID = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        const std::string url = "http://127.0.0.1:9/feed-" + std::to_string(f) + ".xml";
        const std::string title = "Feed number " + std::to_string(f);
        sqlite3_bind_text(feed, 1, feedID.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(feed, 2, url.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(feed, 3, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(feed);
        sqlite3_reset(feed);
        for (int i = 0; i < postsPerFeed; ++i) {
            const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
            const std::string postTitle = "Post " + std::to_string(i) + " of " + title;
            const std::string link =
                "https://f" + std::to_string(f) + ".example/" + std::to_string(i) + ".html";
            sqlite3_bind_text(post, 1, id.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(post, 2, feedID.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(post, 3, postTitle.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(post, 4, link.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(post, 5, 1700000000.0 - 3600.0 * i);
            sqlite3_bind_text(post, 6, description.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(post, 7, i);
            sqlite3_bind_text(post, 8, link.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(post, 9, i % 3 == 0 ? 1 : 0);
            sqlite3_bind_double(post, 10, 1700000000.0);
            sqlite3_step(post);
            sqlite3_reset(post);
        }
    }
    sqlite3_finalize(feed);
    sqlite3_finalize(post);
    const bool committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db); // merges the log into the file
    return committed;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Rounds of one start each, in turn: a loaded machine then slows all three alike.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    Home empty;
    Home large;
    Home feedsOnly; // the same feeds without posts: what the feeds alone cost the window
    const auto began = std::chrono::steady_clock::now();
    if (!fillStore(large.storePath(), postCount / feedCount) ||
        !fillStore(feedsOnly.storePath(), 0)) {
        std::fprintf(stderr, "cannot write the stores\n");
        return 1;
    }
    std::printf("large store: %d feeds, %d posts, %.0f MB, written in %.1f s\n",
                feedCount,
                postCount,
                static_cast<double>(fs::file_size(large.storePath())) / 1e6,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());

    struct Case
    {
        const char* name;
        Home* home;
        std::vector<double> ms;
    };

    Case cases[] = {{"empty store", &empty, {}},
                    {"200 feeds, 500,000 posts", &large, {}},
                    {"200 feeds, no posts", &feedsOnly, {}}};
    for (Case& c : cases) {
        if (runOnce(TRAMLO_FEED_BINARY, *c.home) < 0) { // also warms the page cache
            std::fprintf(stderr, "the app did not start and quit cleanly (%s)\n", c.name);
            return 1;
        }
    }
    for (int round = 0; round < rounds; ++round) {
        for (Case& c : cases) {
            const double seconds = runOnce(TRAMLO_FEED_BINARY, *c.home);
            if (seconds < 0) {
                std::fprintf(stderr, "the app did not start and quit cleanly (%s)\n", c.name);
                return 1;
            }
            c.ms.push_back(seconds * 1000.0);
        }
    }
    for (const Case& c : cases) {
        std::printf("start to first paint, %s: median %.1f ms over %d runs\n",
                    c.name,
                    median(c.ms),
                    rounds);
    }
    const double emptyMs = median(cases[0].ms);
    const double largeMs = median(cases[1].ms);
    const double feedsMs = median(cases[2].ms);
    std::printf("ratio large store / empty store: %.2f (aim: within 1.2)\n", largeMs / emptyMs);
    std::printf("ratio large store / the same feeds without posts: %.2f (what the posts cost)\n",
                largeMs / feedsMs);
    return 0;
}
