// tramlo-parse as a whole process beside sfeed (a C feed parser that does the same job: reads
// the document, decodes references and dates, writes one line per entry), on generated 5,000-item
// RSS 2.0 and Atom files, and on a 1-item RSS document, whose time is the floor every run pays
// (starting the process: loading and relocating its libraries). Both write to /dev/null. The six
// cases run interleaved, round by round; prints times, their ratios within each round, how much
// of each big-file ratio is start-up, and each program's peak memory; never pass/fail. sfeed comes
// from the Debian package of that name (tools/install-deps.sh).

#include "GeneratedFeeds.h"
#include "InterleavedRounds.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

constexpr int itemCount = 5000;

struct Files
{
    QTemporaryDir dir;
    std::string rss;
    std::string atom;
    std::string tiny; // 1 item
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
        f.tiny = write("tiny.rss", tramlo::bench::rssFeed(1));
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

// The program's peak resident memory in MiB, measured by GNU time (the memory a spawned child
// reports of itself counts what it shared with this process before exec); none when it failed.
std::optional<double> peakMiB(const std::vector<std::string>& arguments,
                              const std::string& input,
                              const std::string& report)
{
    std::vector<std::string> timed{"/usr/bin/time", "-f", "%M", "-o", report};
    timed.insert(timed.end(), arguments.begin(), arguments.end());
    if (run(timed, input) != 0) {
        return std::nullopt;
    }
    QFile file(QString::fromStdString(report));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    bool ok = false;
    const double kib = file.readAll().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(kib / 1024) : std::nullopt;
}

// Of each big-file ratio, what is start-up: the 1-item document's times stand for each
// program's start, taken round by round from the same rounds as the big files.
void printStartUp(const tramlo::bench::InterleavedRounds& cases)
{
    using tramlo::bench::InterleavedRounds;
    const std::vector<double>& tramloStart = cases.milliseconds("tramlo-parse/1-item");
    const std::vector<double>& sfeedStart = cases.milliseconds("sfeed/1-item");
    std::printf("\nStart-up: the 1-item document, tramlo-parse's time as a multiple of sfeed's:\n");
    cases.printRatio("  1-item", "tramlo-parse/1-item", "sfeed/1-item");
    std::printf("Derived from the same rounds (T = tramlo-parse, S = sfeed, on the big file and on "
                "the 1-item one):\n"
                "  start  = T 1-item / T big: start-up's share of tramlo-parse's time\n"
                "  excess = (T 1-item - S 1-item) / S big: the part of the ratio above that is "
                "tramlo-parse's longer start\n"
                "  parse  = (T big - T 1-item) / (S big - S 1-item): the ratio with each start "
                "taken off\n");
    for (const char* format : {"RSS", "Atom"}) {
        const std::vector<double>& tramlo =
            cases.milliseconds(std::string("tramlo-parse/") + format);
        const std::vector<double>& sfeed = cases.milliseconds(std::string("sfeed/") + format);
        std::vector<double> start;
        std::vector<double> excess;
        std::vector<double> parse;
        for (std::size_t i = 0; i < tramlo.size() && i < sfeed.size() && i < tramloStart.size() &&
                                i < sfeedStart.size();
             ++i) {
            start.push_back(tramloStart[i] / tramlo[i]);
            excess.push_back((tramloStart[i] - sfeedStart[i]) / sfeed[i]);
            parse.push_back((tramlo[i] - tramloStart[i]) / (sfeed[i] - sfeedStart[i]));
        }
        const auto startSpread = InterleavedRounds::spreadOf(start);
        const auto excessSpread = InterleavedRounds::spreadOf(excess);
        const auto parseSpread = InterleavedRounds::spreadOf(parse);
        std::printf("  %-4s start %.0f%% (%.0f-%.0f%%), excess %.2f (%.2f-%.2f), parse %.2f "
                    "(%.2f-%.2f)\n",
                    format,
                    startSpread.median * 100,
                    startSpread.low * 100,
                    startSpread.high * 100,
                    excessSpread.median,
                    excessSpread.low,
                    excessSpread.high,
                    parseSpread.median,
                    parseSpread.low,
                    parseSpread.high);
    }
}

} // namespace

// bench_tool [ROUNDS [SECONDS]]: ROUNDS rounds (15) of each program on each file, each about
// SECONDS (0.3) a round, interleaved.
int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 0.3;
    tramlo::bench::InterleavedRounds cases;
    std::map<std::string, std::vector<std::string>> commands;
    std::map<std::string, std::string> inputs;
    const std::vector<std::pair<std::string, const std::string*>> documents = {
        {"RSS", &files().rss}, {"Atom", &files().atom}, {"1-item", &files().tiny}};
    for (const auto& [format, document] : documents) {
        for (const bool isTramlo : {true, false}) {
            const std::string name = (isTramlo ? "tramlo-parse/" : "sfeed/") + format;
            const std::string& input = *document;
            const std::vector<std::string> arguments =
                isTramlo ? std::vector<std::string>{TRAMLO_PARSE_TOOL, input}
                         : std::vector<std::string>{"sfeed"};
            commands[name] = arguments;
            inputs[name] = input;
            cases.add(name, [name, arguments, &input] {
                if (run(arguments, input) != 0) {
                    std::fprintf(stderr,
                                 "%s failed (sfeed comes from tools/install-deps.sh)\n",
                                 name.c_str());
                    return false;
                }
                return true;
            });
        }
    }
    if (!cases.run(rounds, seconds)) {
        return 1;
    }
    cases.printTimes();
    std::printf("\ntramlo-parse's time as a multiple of sfeed's on %d items, round by round "
                "(target 1.0 or less):\n",
                itemCount);
    for (const char* format : {"RSS", "Atom"}) {
        cases.printRatio(std::string("  ") + format,
                         std::string("tramlo-parse/") + format,
                         std::string("sfeed/") + format);
    }
    printStartUp(cases);
    // Memory apart from the timed runs, interleaved the same way.
    std::map<std::string, std::vector<double>> peaks; // MiB, one per run
    const std::string report = files().dir.filePath(QStringLiteral("peak")).toStdString();
    for (int round = 0; round < 5; ++round) {
        for (const auto& [name, arguments] : commands) {
            if (const std::optional<double> peak = peakMiB(arguments, inputs[name], report)) {
                peaks[name].push_back(*peak);
            }
        }
    }
    std::printf("\nPeak resident memory, by GNU time (target: within 2x of sfeed):\n");
    for (const char* format : {"RSS", "Atom"}) {
        const auto tramlo = tramlo::bench::InterleavedRounds::spreadOf(
            peaks[std::string("tramlo-parse/") + format]);
        const auto sfeed =
            tramlo::bench::InterleavedRounds::spreadOf(peaks[std::string("sfeed/") + format]);
        std::printf("  %-4s tramlo-parse %.1f MiB (%.1f-%.1f), sfeed %.1f MiB (%.1f-%.1f): %.1fx\n",
                    format,
                    tramlo.median,
                    tramlo.low,
                    tramlo.high,
                    sfeed.median,
                    sfeed.low,
                    sfeed.high,
                    sfeed.median > 0 ? tramlo.median / sfeed.median : 0.0);
    }
    const auto tramloStart =
        tramlo::bench::InterleavedRounds::spreadOf(peaks["tramlo-parse/1-item"]);
    const auto sfeedStart = tramlo::bench::InterleavedRounds::spreadOf(peaks["sfeed/1-item"]);
    std::printf("  1-item (the floor): tramlo-parse %.1f MiB (%.1f-%.1f), sfeed %.1f MiB "
                "(%.1f-%.1f)\n",
                tramloStart.median,
                tramloStart.low,
                tramloStart.high,
                sfeedStart.median,
                sfeedStart.low,
                sfeedStart.high);
    // Mostly the pages of the shared libraries each program maps (Qt's and ICU's for
    // tramlo-parse): what is above it is what the document costs.
    std::printf("  derived, above each 1-item floor (medians):");
    for (const char* format : {"RSS", "Atom"}) {
        const auto tramlo = tramlo::bench::InterleavedRounds::spreadOf(
            peaks[std::string("tramlo-parse/") + format]);
        const auto sfeed =
            tramlo::bench::InterleavedRounds::spreadOf(peaks[std::string("sfeed/") + format]);
        std::printf(" %s tramlo-parse %.1f MiB, sfeed %.1f MiB%s",
                    format,
                    tramlo.median - tramloStart.median,
                    sfeed.median - sfeedStart.median,
                    std::string_view(format) == "RSS" ? ";" : "\n");
    }
    return 0;
}
