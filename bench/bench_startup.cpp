// Start-up time of tramlo-feed, from spawning the process to its exit right after the first paint
// of its window (offscreen; an empty store, and a store of 200 feeds with 50,000 posts), against a
// bare Qt Widgets window measured the same way in the same run. Prints the times and their
// ratios; the aim is a ratio within 1.5 for both stores.

#include "AppLaunch.h"
#include "RatioReporter.h"

#include "model/ModelContext.h"
#include "model/Store.h"

#include <QCoreApplication>
#include <QDateTime>

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

using tramlo::bench::Home;
using tramlo::bench::runOnce;

Home& emptyHome()
{
    static Home instance;
    return instance;
}

constexpr int fullFeeds = 200;
constexpr int fullPostsPerFeed = 250; // 50,000 in all

// A store of 200 feeds with 250 posts each, every fifth post read, written once through the
// model so the file has the schema the app expects. The feeds' addresses are a closed loopback
// port: the refresh that follows the first paint fails at once.
Home& fullHome()
{
    static Home instance;
    static bool written = false;
    if (!written) {
        written = true;
        tramlo::model::StoreOpenResult opened =
            tramlo::model::Store::open(QString::fromStdString(instance.storePath().string()));
        if (opened.store) {
            tramlo::model::ModelContext& context = opened.store->mainContext();
            const QDateTime newest(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);
            for (int f = 0; f < fullFeeds; ++f) {
                auto feed = tramlo::model::makeFeed(
                    QStringLiteral("http://127.0.0.1:9/feed-%1.xml").arg(f),
                    QStringLiteral("Feed number %1").arg(f, 3, 10, QLatin1Char('0')));
                context.insert(feed);
                for (int p = 0; p < fullPostsPerFeed; ++p) {
                    auto post = tramlo::model::makePost(
                        feed->id,
                        QStringLiteral("Post %1 of feed %2, a title of ordinary length")
                            .arg(p)
                            .arg(f),
                        QStringLiteral("https://example.com/%1/%2").arg(f).arg(p),
                        newest.addSecs(-3600 * p),
                        QStringLiteral("A description of two short sentences. Nothing more."),
                        p);
                    context.insert(post);
                    if (p % 5 == 0) {
                        context.setRead(post, true);
                    }
                }
            }
            context.save();
        }
    }
    return instance;
}

void startUp(benchmark::State& state, const char* program, const Home& home = emptyHome())
{
    if (runOnce(program, home) < 0) { // also warms the page cache and creates the store
        state.SkipWithError("the program did not start and quit cleanly");
        return;
    }
    for (auto _ : state) {
        const double seconds = runOnce(program, home);
        if (seconds < 0) {
            state.SkipWithError("the program did not start and quit cleanly");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_MinimalWidgetsWindow(benchmark::State& state)
{
    startUp(state, MINIMAL_WINDOW_BINARY);
}

void BM_TramloFeed(benchmark::State& state)
{
    startUp(state, TRAMLO_FEED_BINARY);
}

// 200 feeds and 50,000 posts: the sidebar's unread counts are counted in SQL, never by loading
// the posts, so the start stays near the empty store's.
void BM_TramloFeed200Feeds50000Posts(benchmark::State& state)
{
    startUp(state, TRAMLO_FEED_BINARY, fullHome());
}

BENCHMARK(BM_MinimalWidgetsWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_TramloFeed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_TramloFeed200Feeds50000Posts)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    const QCoreApplication application(argc, argv); // for writing the large store
    benchmark::Initialize(&argc, argv);
    tramlo::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double minimal = reporter.timeOf("BM_MinimalWidgetsWindow").value_or(0.0);
    const double app = reporter.timeOf("BM_TramloFeed").value_or(0.0);
    if (minimal > 0 && app > 0) {
        std::printf("start to first paint: tramlo-feed %.1f ms, bare window %.1f ms, ratio %.2f "
                    "(aim: at most 1.5)\n",
                    app,
                    minimal,
                    app / minimal);
    }
    const double full = reporter.timeOf("BM_TramloFeed200Feeds50000Posts").value_or(0.0);
    if (minimal > 0 && full > 0) {
        std::printf("start to first paint with 200 feeds and 50000 posts: tramlo-feed %.1f ms, "
                    "bare window %.1f ms, ratio %.2f (aim: at most 1.5)\n",
                    full,
                    minimal,
                    full / minimal);
    }
    return 0;
}
