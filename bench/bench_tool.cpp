// tramlo-parse as a whole process beside sfeed (a C feed parser that does the same job: reads
// the document, decodes references and dates, writes one line per entry), on generated 5,000-item
// RSS 2.0 and Atom files. Both write to /dev/null. Prints times and their ratio; never
// pass/fail. sfeed comes from the Debian package of that name (tools/install-deps.sh).

#include "GeneratedFeeds.h"
#include "RatioReporter.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int itemCount = 5000;

struct Files
{
    QTemporaryDir dir;
    std::string rss;
    std::string atom;
};

const Files& files()
{
    static const Files made = [] {
        Files f;
        const auto write = [&](const char* name, const QByteArray& bytes) {
            const QString path = f.dir.filePath(QString::fromLatin1(name));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            }
            return path.toStdString();
        };
        f.rss = write("feed.rss", tramlo::bench::rssFeed(itemCount));
        f.atom = write("feed.atom", tramlo::bench::atomFeed(itemCount));
        return f;
    }();
    return made;
}

// Runs the program with stdin from `input` and stdout to /dev/null; its exit status, or -1.
int run(const std::vector<std::string>& arguments, const std::string& input)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

void process(benchmark::State& state, bool isTramlo, bool isAtom)
{
    const std::string& input = isAtom ? files().atom : files().rss;
    const std::vector<std::string> arguments =
        isTramlo ? std::vector<std::string>{TRAMLO_PARSE_TOOL, input}
                 : std::vector<std::string>{"sfeed"};
    for (auto _ : state) {
        if (run(arguments, input) != 0) {
            state.SkipWithError(isTramlo ? "tramlo-parse failed"
                                         : "sfeed failed or is missing (tools/install-deps.sh)");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * itemCount);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    for (const bool isAtom : {false, true}) {
        const std::string format = isAtom ? "Atom" : "RSS";
        // Alternating, so that a change in the machine's load falls on both alike.
        for (const bool isTramlo : {true, false}) {
            benchmark::RegisterBenchmark(
                ((isTramlo ? "tramlo-parse/" : "sfeed/") + format).c_str(),
                [=](benchmark::State& state) { process(state, isTramlo, isAtom); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    tramlo::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    for (const char* format : {"RSS", "Atom"}) {
        const auto tramlo = reporter.timeOf(std::string("tramlo-parse/") + format);
        const auto sfeed = reporter.timeOf(std::string("sfeed/") + format);
        if (tramlo && sfeed && *sfeed > 0) {
            std::printf("%-4s %d items: tramlo-parse %.2f ms, sfeed %.2f ms, ratio %.2f (target "
                        "1.0 or less)\n",
                        format,
                        itemCount,
                        *tramlo,
                        *sfeed,
                        *tramlo / *sfeed);
        }
    }
    benchmark::Shutdown();
    return 0;
}
