// Start-up time of tramlo-feed, from spawning the process to its exit right after the first paint
// of its window (offscreen; an empty store, and a store of 200 feeds with 50,000 posts), against a
// bare Qt Widgets window measured the same way in the same run. Prints the times and their
// ratios; the aim is a ratio within 1.5 for both stores.

#include "RatioReporter.h"

#include "model/ModelContext.h"
#include "model/Store.h"

#include <QCoreApplication>
#include <QDateTime>

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Private XDG folders, so the app's store is the benchmark's own and not the user's.
struct Home
{
    Home()
    {
        char pattern[] = "/tmp/tramlo-bench-XXXXXX";
        root = mkdtemp(pattern);
        for (const char* name : {"data", "cache", "config", "runtime"}) {
            fs::create_directories(root / name);
        }
        fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }

    ~Home() { fs::remove_all(root); }

    fs::path root;
};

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
        const fs::path folder = instance.root / "data" / "tramlo-feed";
        fs::create_directories(folder);
        tramlo::model::StoreOpenResult opened =
            tramlo::model::Store::open(QString::fromStdString((folder / "store.sqlite").string()));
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

std::vector<std::string> childEnvironment(const Home& home)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("XDG_", 0) != 0 && text.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
            text.rfind("TRAMLO_", 0) != 0) {
            env.push_back(text);
        }
    }
    const fs::path& root = home.root;
    env.push_back("XDG_DATA_HOME=" + (root / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (root / "cache").string());
    env.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
    env.push_back("XDG_RUNTIME_DIR=" + (root / "runtime").string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("TRAMLO_EXIT_AFTER_FIRST_PAINT=1");
    return env;
}

// Runs the program to its end; returns the wall time, or a negative value when it failed.
double runOnce(const char* program, const Home& home)
{
    std::vector<std::string> env = childEnvironment(home);
    std::vector<char*> envp;
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The offscreen platform's one warning would only clutter the figures.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Nor the lines of the refreshes that fail once the window is up (closed loopback port).
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return std::chrono::duration<double>(end - start).count();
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
