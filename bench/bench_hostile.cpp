// Each hostile document (the fixtures' shapes at the sizes that used to hurt) read beside a plain
// document of the same size: the parse's time and the process's peak memory. Every parse runs in
// a child process of its own (fork), so the peak the kernel reports for it is that parse's alone;
// the best of a few runs is printed. Prints figures; never pass/fail. Goal for each hostile
// document: under 3 s and 300 MB.
//
//     build/release/bench/bench_hostile [runs] [part of a document's name]
//
// A parse still running after a minute is stopped and shown as "> 60".

#include "support/HostileDocuments.h"

#include "parsing/FeedDiscovery.h"
#include "parsing/ParsedFeed.h"

#include <QByteArray>
#include <QFile>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace hostile = tramlo::test::hostile;

// A child still parsing after this long is stopped: the figure is then only a lower bound.
constexpr unsigned childSeconds = 60;

struct Figures
{
    bool finished = true;
    double seconds = 0;
    double peakMB = 0;     // the child's peak resident size
    double documentMB = 0; // resident size once the document was in memory, before the parse
};

long residentKB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return 0;
}

// Builds the document and parses it in a child; the figures of the best of `runs` runs.
Figures measure(const std::function<QByteArray()>& make,
                const std::function<void(const QByteArray&)>& parse,
                int runs)
{
    Figures best{.seconds = 1e9, .peakMB = 1e9, .documentMB = 0};
    for (int run = 0; run < runs; ++run) {
        int pipeFDs[2];
        if (::pipe(pipeFDs) != 0) {
            std::abort();
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFDs[0]);
            ::alarm(childSeconds);
            const QByteArray document = make();
            const double documentMB = double(residentKB()) / 1024.0;
            const auto start = std::chrono::steady_clock::now();
            parse(document);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double sent[2] = {seconds, documentMB};
            [[maybe_unused]] const ssize_t written = ::write(pipeFDs[1], sent, sizeof sent);
            ::_exit(0);
        }
        ::close(pipeFDs[1]);
        double received[2] = {0, 0};
        const bool got = ::read(pipeFDs[0], received, sizeof received) == sizeof received;
        ::close(pipeFDs[0]);
        int status = 0;
        rusage usage{};
        ::wait4(child, &status, 0, &usage);
        if (!got && WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
            best.finished = false;
            return best;
        }
        if (!got) {
            std::fprintf(stderr, "a child failed\n");
            std::exit(1);
        }
        best.seconds = std::min(best.seconds, received[0]);
        best.peakMB = std::min(best.peakMB, double(usage.ru_maxrss) / 1024.0);
        best.documentMB = received[1];
    }
    return best;
}

void readFeed(const QByteArray& document)
{
    const tramlo::parsing::ParsedFeed feed =
        tramlo::parsing::readFeedDocument(document, QUrl(QStringLiteral("https://h.example/")));
    if (!feed.isFeed) {
        std::fprintf(stderr, "not read as a feed\n");
        std::exit(1);
    }
}

void findLinks(const QByteArray& page)
{
    const auto links = tramlo::parsing::findFeedLinks(page, QUrl(QStringLiteral("https://h.ex/")));
    if (links.empty()) {
        std::fprintf(stderr, "no link found\n");
        std::exit(1);
    }
}

// A plain page of about `size` bytes naming one feed.
QByteArray normalPage(qsizetype size)
{
    QByteArray page = "<!DOCTYPE html>\n<html><head><link rel=\"alternate\" "
                      "type=\"application/rss+xml\" href=\"/feed.xml\"></head><body>\n";
    while (page.size() < size) {
        page += "<p class=\"story\">The harbour master's notes, with a <a href=\"/n\">link</a> "
                "and some <em>emphasis</em> in them.</p>\n";
    }
    return page + "</body></html>\n";
}

QByteArray parameterEntityChain()
{
    QByteArray doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [\n<!ENTITY % p0 \"&#37;\">\n";
    for (int i = 1; i <= 13; ++i) {
        doc += "<!ENTITY % p" + QByteArray::number(i) + " \"&#37;p" + QByteArray::number(i - 1) +
               ";&#37;p" + QByteArray::number(i - 1) + ";\">\n";
    }
    return doc + "%p13;\n]>\n" + hostile::rssHead() + hostile::item(1) + hostile::rssTail;
}

struct Case
{
    const char* name;
    std::function<QByteArray()> make;
    std::function<void(const QByteArray&)> parse;
    std::function<QByteArray(qsizetype)> normal; // a plain document of the given size
};

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string only = argc > 2 ? argv[2] : "";
    const std::vector<Case> cases = {
        {"parameter entities, 13 deep", parameterEntityChain, readFeed, hostile::normalFeed},
        {"200,000 attributes",
         [] { return hostile::manyAttributes(200'000); },
         readFeed,
         hostile::normalFeed},
        {"50,000 feed links", [] { return hostile::manyFeedLinks(50'000); }, findLinks, normalPage},
        {"billion laughs, 31 MB",
         [] { return hostile::paddedBillionLaughs(31'000'000); },
         readFeed,
         hostile::normalFeed},
        {"1 MB titles",
         [] { return hostile::unbreakableTitles(1'000'000); },
         readFeed,
         hostile::normalFeed},
        {"32 MiB of short entries",
         [] { return hostile::shortEntries(32 * 1024 * 1024); },
         readFeed,
         hostile::normalFeed},
        {"JSON Feed, 32 MiB of short items",
         [] { return hostile::jsonFeed(32 * 1024 * 1024); },
         readFeed,
         [](qsizetype size) {
             return hostile::jsonFeed(size, true);
         }},
    };

    std::printf("best of %d runs, each parse in a child process of its own\n", runs);
    std::printf("peak: the child's peak resident size; before: its size with the document built\n");
    std::printf("%-30s %10s %9s %9s %11s | %9s %9s | %7s\n",
                "document",
                "size (MB)",
                "time (s)",
                "peak (MB)",
                "before (MB)",
                "plain (s)",
                "peak (MB)",
                "time x");
    for (const Case& c : cases) {
        if (std::string(c.name).find(only) == std::string::npos) {
            continue;
        }
        const qsizetype size = c.make().size();
        const Figures hostileFigures = measure(c.make, c.parse, runs);
        const Figures plain = measure([&c, size] { return c.normal(size); }, c.parse, runs);
        if (!hostileFigures.finished) {
            std::printf("%-30s %10.2f %9s %9s %11s | %9.3f %9.1f |\n",
                        c.name,
                        double(size) / 1e6,
                        ("> " + std::to_string(childSeconds)).c_str(),
                        "-",
                        "-",
                        plain.seconds,
                        plain.peakMB);
            continue;
        }
        std::printf("%-30s %10.2f %9.3f %9.1f %11.1f | %9.3f %9.1f | %7.2f\n",
                    c.name,
                    double(size) / 1e6,
                    hostileFigures.seconds,
                    hostileFigures.peakMB,
                    hostileFigures.documentMB,
                    plain.seconds,
                    plain.peakMB,
                    plain.seconds > 0 ? hostileFigures.seconds / plain.seconds : 0.0);
    }
    return 0;
}
