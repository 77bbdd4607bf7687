#pragma once

// Starts a program the way the start-up benchmarks measure it: in private XDG folders, on the
// offscreen platform, asked to quit after its first paint, its output thrown away. Times the
// whole run; judges nothing.

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tramlo::bench {

// Private XDG folders, so the app's store is the benchmark's own and never the user's.
struct Home
{
    Home()
    {
        char pattern[] = "/tmp/tramlo-bench-XXXXXX";
        root = mkdtemp(pattern);
        for (const char* name : {"data/tramlo-feed", "cache", "config", "runtime"}) {
            std::filesystem::create_directories(root / name);
        }
        std::filesystem::permissions(root / "runtime",
                                     std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    }

    ~Home() { std::filesystem::remove_all(root); }

    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;

    // Where the app keeps its store in this home.
    std::filesystem::path storePath() const
    {
        return root / "data" / "tramlo-feed" / "store.sqlite";
    }

    std::filesystem::path root;
};

// This process's environment without its XDG, platform and TRAMLO_ settings, plus the home's.
inline std::vector<std::string> childEnvironment(const Home& home)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("XDG_", 0) != 0 && text.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
            text.rfind("TRAMLO_", 0) != 0) {
            env.push_back(text);
        }
    }
    env.push_back("XDG_DATA_HOME=" + (home.root / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (home.root / "cache").string());
    env.push_back("XDG_CONFIG_HOME=" + (home.root / "config").string());
    env.push_back("XDG_RUNTIME_DIR=" + (home.root / "runtime").string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("TRAMLO_EXIT_AFTER_FIRST_PAINT=1");
    return env;
}

// Runs the program to its end; returns the wall time in seconds, or a negative value when it
// failed.
inline double runOnce(const char* program, const Home& home)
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

} // namespace tramlo::bench
