// Start-up time of tramlo-feed, from spawning the process to its exit right after the first paint
// of its window (offscreen, empty store), against a bare Qt Widgets window measured the same way
// in the same run. Prints both and their ratio; the aim is a ratio within 1.5.

#include "RatioReporter.h"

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

Home& home()
{
    static Home instance;
    return instance;
}

std::vector<std::string> childEnvironment()
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("XDG_", 0) != 0 && text.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
            text.rfind("TRAMLO_", 0) != 0) {
            env.push_back(text);
        }
    }
    const fs::path& root = home().root;
    env.push_back("XDG_DATA_HOME=" + (root / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (root / "cache").string());
    env.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
    env.push_back("XDG_RUNTIME_DIR=" + (root / "runtime").string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("TRAMLO_EXIT_AFTER_FIRST_PAINT=1");
    return env;
}

// Runs the program to its end; returns the wall time, or a negative value when it failed.
double runOnce(const char* program)
{
    std::vector<std::string> env = childEnvironment();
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

void startUp(benchmark::State& state, const char* program)
{
    if (runOnce(program) < 0) { // also warms the page cache and creates the store
        state.SkipWithError("the program did not start and quit cleanly");
        return;
    }
    for (auto _ : state) {
        const double seconds = runOnce(program);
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

BENCHMARK(BM_MinimalWidgetsWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_TramloFeed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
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
    return 0;
}
