// Each hostile document (the fixtures' shapes at the sizes that used to hurt; subscription lists
// and icons too) read beside a plain document of the same size: the parse's time and the
// process's peak memory over what it held with the document built. Every parse runs in a child
// process of its own (fork), so the peak the kernel reports for it is that parse's alone; the
// hostile and the plain document take turns (A B A B ...), and the median of the runs is printed
// with their range. Prints figures; never pass/fail. Goal for each hostile document: under 3 s
// and 300 MB (subscription lists and icons: 100 MB over idle).
//
//     build/release/bench/bench_hostile [runs] [part of a document's name]
//
// A parse still running after a minute is stopped and shown as "> 60".

#include "support/HostileDocuments.h"

#include "parsing/FeedDiscovery.h"
#include "parsing/OPML.h"
#include "parsing/ParsedFeed.h"
#include "sync/FeedIcons.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QUrl>
#include <QtEndian>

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

// Builds the document and parses it in a child of its own.
Figures measureOnce(const std::function<QByteArray()>& make,
                    const std::function<void(const QByteArray&)>& parse)
{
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
        return Figures{.finished = false, .seconds = 0, .peakMB = 0, .documentMB = 0};
    }
    if (!got) {
        std::fprintf(stderr, "a child failed\n");
        std::exit(1);
    }
    return Figures{.finished = true,
                   .seconds = received[0],
                   .peakMB = double(usage.ru_maxrss) / 1024.0,
                   .documentMB = received[1]};
}

// Median and range of some runs' values.
struct Spread
{
    double median = 0;
    double low = 0;
    double high = 0;
};

Spread spreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {.median = median, .low = values.front(), .high = values.back()};
}

struct Runs
{
    bool finished = true;
    std::vector<double> seconds;
    std::vector<double> overIdleMB; // peak less the size with the document built
    std::vector<double> peakMB;
};

void add(Runs& runs, const Figures& figures)
{
    runs.finished = runs.finished && figures.finished;
    runs.seconds.push_back(figures.seconds);
    runs.overIdleMB.push_back(figures.peakMB - figures.documentMB);
    runs.peakMB.push_back(figures.peakMB);
}

std::string shown(const Spread& spread, const char* format)
{
    char text[64];
    std::snprintf(text, sizeof text, format, spread.median, spread.low, spread.high);
    return text;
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

// A subscription list whose first outline carries `count` attributes after its address.
QByteArray opmlWithAttributes(int count)
{
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\"><head>"
                     "<title>Mine</title></head><body>\n<outline text=\"A\" "
                     "xmlUrl=\"https://a.example/feed\"";
    for (int i = 0; i < count; ++i) {
        doc += " a" + QByteArray::number(i) + "=\"\"";
    }
    return doc + "/>\n</body></opml>\n";
}

// Outlines of 2,000 attributes each, up to the 32 MiB a subscription list may hold.
QByteArray opmlFullOfAttributes()
{
    QByteArray outline = "<outline text=\"A\" xmlUrl=\"https://a.example/feed\"";
    for (int i = 0; i < 2000; ++i) {
        outline += " a" + QByteArray::number(i) + "=\"\"";
    }
    outline += "/>\n";
    QByteArray doc = "<?xml version=\"1.0\"?>\n<opml version=\"2.0\"><body>\n";
    const qsizetype room = tramlo::parsing::maxOPMLBytes - 64;
    while (doc.size() + outline.size() < room) {
        doc += outline;
    }
    return doc + "</body></opml>\n";
}

// A plain subscription list of about `size` bytes: outlines as readers write them, with titles
// long enough that 32 MiB stay under the outline limit.
QByteArray plainOPML(qsizetype size)
{
    QByteArray doc = "<?xml version=\"1.0\"?>\n<opml version=\"2.0\"><body>\n";
    const QByteArray title =
        QByteArray("The harbour master's notes on tides and ships ").repeated(6);
    for (int i = 0; doc.size() < size - 200; ++i) {
        const QByteArray n = QByteArray::number(i);
        doc += "<outline type=\"rss\" text=\"" + title + n + "\" title=\"" + title + n +
               "\" xmlUrl=\"https://feeds.example/" + n + "\" htmlUrl=\"https://site.example/" + n +
               "\"/>\n";
    }
    return doc + "</body></opml>\n";
}

void readSubscriptions(const QByteArray& document)
{
    const tramlo::parsing::OPMLReadResult read = tramlo::parsing::readOPML(document);
    if (!read.succeeded() || read.feeds.empty()) {
        std::fprintf(stderr, "not read: %s\n", qPrintable(read.errorMessage));
        std::exit(1);
    }
}

QByteArray encoded(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// 4096 × 4096 of one colour: about 60 KB that unpack to 64 MB.
QByteArray pngBomb()
{
    QImage image(4096, 4096, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    return encoded(image);
}

// A plain icon of at least `size` bytes: a square of noise, as small as gives that many.
QByteArray plainPNG(qsizetype size)
{
    QRandomGenerator random(42);
    for (int edge = 16;; edge += 4) {
        QImage image(edge, edge, QImage::Format_ARGB32);
        for (int y = 0; y < edge; ++y) {
            for (int x = 0; x < edge; ++x) {
                image.setPixel(x, y, random.generate());
            }
        }
        QByteArray bytes = encoded(image);
        if (bytes.size() >= size) {
            return bytes;
        }
    }
}

// An .ico holding one PNG, its directory saying 256 square as it must for any larger one.
QByteArray icoHolding(const QByteArray& png)
{
    QByteArray ico = QByteArray::fromHex("0000010001000000000001002000");
    QByteArray numbers(8, '\0');
    qToLittleEndian(quint32(png.size()), numbers.data());
    qToLittleEndian(quint32(22), numbers.data() + 4);
    return ico + numbers + png;
}

void decodeIcon(const QByteArray& bytes)
{
    [[maybe_unused]] const QImage icon = tramlo::sync::FeedIcons::decodeNow(bytes);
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
    QCoreApplication application(argc, argv); // image readers are plugins
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string only = argc > 2 ? argv[2] : "";
    // Built here once: making a 4096-square image in each child would be its own peak.
    const QByteArray bomb = pngBomb();
    const QByteArray plainIcon = plainPNG(bomb.size());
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
        {"OPML, 200,000 attributes",
         [] { return opmlWithAttributes(200'000); },
         readSubscriptions,
         plainOPML},
        {"OPML, 32 MiB of attributes", opmlFullOfAttributes, readSubscriptions, plainOPML},
        {"icon: PNG of 4096 square",
         [&bomb] { return bomb; },
         decodeIcon,
         [&plainIcon](qsizetype) {
             return plainIcon;
         }},
        {"icon: ICO holding that PNG",
         [&bomb] { return icoHolding(bomb); },
         decodeIcon,
         [&plainIcon](qsizetype) {
             return icoHolding(plainIcon);
         }},
    };

    std::printf("%d runs each, hostile and plain taking turns, each parse in a child process of "
                "its own\n",
                runs);
    std::printf("median [lowest-highest]; over idle: the child's peak resident size less its size "
                "with the document built\n");
    std::printf("%-34s %8s | %-22s %-20s | %-22s %-20s | %7s\n",
                "document",
                "size MB",
                "hostile: time (s)",
                "over idle (MB)",
                "plain: time (s)",
                "over idle (MB)",
                "time x");
    for (const Case& c : cases) {
        if (std::string(c.name).find(only) == std::string::npos) {
            continue;
        }
        const qsizetype size = c.make().size();
        Runs hostileRuns;
        Runs plainRuns;
        for (int run = 0; run < runs && hostileRuns.finished; ++run) {
            add(hostileRuns, measureOnce(c.make, c.parse));
            add(plainRuns, measureOnce([&c, size] { return c.normal(size); }, c.parse));
        }
        const Spread plainTime = spreadOf(plainRuns.seconds);
        const std::string plainFigures = shown(plainTime, "%.3f [%.3f-%.3f]") + " " +
                                         shown(spreadOf(plainRuns.overIdleMB), "%.1f [%.1f-%.1f]");
        if (!hostileRuns.finished) {
            std::printf("%-34s %8.2f | > %-20u %-20s | %s\n",
                        c.name,
                        double(size) / 1e6,
                        childSeconds,
                        "-",
                        plainFigures.c_str());
            continue;
        }
        const Spread time = spreadOf(hostileRuns.seconds);
        std::printf("%-34s %8.2f | %-22s %-20s | %-22s %-20s | %7.2f\n",
                    c.name,
                    double(size) / 1e6,
                    shown(time, "%.3f [%.3f-%.3f]").c_str(),
                    shown(spreadOf(hostileRuns.overIdleMB), "%.1f [%.1f-%.1f]").c_str(),
                    shown(plainTime, "%.3f [%.3f-%.3f]").c_str(),
                    shown(spreadOf(plainRuns.overIdleMB), "%.1f [%.1f-%.1f]").c_str(),
                    plainTime.median > 0 ? time.median / plainTime.median : 0.0);
    }
    return 0;
}
