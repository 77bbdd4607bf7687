// Throughput of the whole feed parse (repair, SAX events, fields, dates, description cleanup)
// beside a bare libxml2 SAX pass with empty callbacks over the same bytes: for a generated
// 5,000-item RSS 2.0 feed, a 5,000-item Atom feed and 200 small feeds of 20 items each (where a
// fixed cost per document shows); and the same 5,000 entries read as JSON Feed beside RSS. The
// cases run interleaved, round by round; the ratios are taken within each round. Prints figures
// and their ratios; never pass/fail.

#include "GeneratedFeeds.h"
#include "InterleavedRounds.h"

#include "parsing/DocumentRepair.h"
#include "parsing/ParsedFeed.h"
#include "parsing/XMLEventSource.h"

#include <QByteArray>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int largeItemCount = 5000;
constexpr int smallFeedCount = 200;
constexpr int smallItemCount = 20;

struct Corpus
{
    std::string name;
    std::vector<QByteArray> documents;
    int itemsPerDocument = 0;
    qint64 bytes = 0;
};

Corpus corpus(std::string name, std::vector<QByteArray> documents, int itemsPerDocument)
{
    Corpus made{std::move(name), std::move(documents), itemsPerDocument, 0};
    for (const QByteArray& document : made.documents) {
        made.bytes += document.size();
    }
    return made;
}

const std::vector<Corpus>& corpora()
{
    static const std::vector<Corpus> all = [] {
        std::vector<QByteArray> small;
        for (int feed = 0; feed < smallFeedCount; ++feed) {
            // Half RSS, half Atom, each with its own entries.
            const int first = feed * smallItemCount;
            small.push_back(feed % 2 == 0 ? tramlo::bench::rssFeed(smallItemCount, first)
                                          : tramlo::bench::atomFeed(smallItemCount, first));
        }
        std::vector<Corpus> list;
        list.push_back(corpus("RSS", {tramlo::bench::rssFeed(largeItemCount)}, largeItemCount));
        list.push_back(corpus("Atom", {tramlo::bench::atomFeed(largeItemCount)}, largeItemCount));
        list.push_back(corpus("SmallFeeds", std::move(small), smallItemCount));
        return list;
    }();
    return all;
}

const QByteArray& largeJSONFeed()
{
    static const QByteArray feed = tramlo::bench::jsonFeed(largeItemCount);
    return feed;
}

// libxml2 alone: the same bytes, SAX2 with callbacks that do nothing.
bool bareSAXPass(const Corpus& corpus)
{
    xmlSAXHandler sax{};
    xmlSAXVersion(&sax, 2);
    sax.startElementNs = [](void*,
                            const xmlChar*,
                            const xmlChar*,
                            const xmlChar*,
                            int,
                            const xmlChar**,
                            int,
                            int,
                            const xmlChar**) {
    };
    sax.endElementNs = [](void*, const xmlChar*, const xmlChar*, const xmlChar*) {
    };
    sax.characters = [](void*, const xmlChar*, int) {
    };
    sax.cdataBlock = sax.characters;
    sax.startDocument = nullptr;
    sax.endDocument = nullptr;
    for (const QByteArray& feed : corpus.documents) {
        xmlParserCtxtPtr context = xmlCreateMemoryParserCtxt(feed.constData(), int(feed.size()));
        *context->sax = sax;
        xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_HUGE);
        xmlParseDocument(context);
        benchmark::DoNotOptimize(context->wellFormed);
        xmlFreeParserCtxt(context);
    }
    return true;
}

// The repair pass alone (decoding check, references, control characters).
bool repairPass(const Corpus& corpus)
{
    for (const QByteArray& feed : corpus.documents) {
        benchmark::DoNotOptimize(tramlo::parsing::repairDocument(feed));
    }
    return true;
}

// The repair and the SAX events with a handler that ignores them: the event source's own cost.
bool eventSourcePass(const Corpus& corpus)
{
    struct Ignore : tramlo::parsing::XMLEventHandler
    {
        void startElement(const tramlo::parsing::XMLName&,
                          const tramlo::parsing::XMLAttributes&) override
        {}

        void endElement(const tramlo::parsing::XMLName&) override {}

        void characters(QByteArrayView) override {}
    } ignore;

    for (const QByteArray& feed : corpus.documents) {
        tramlo::parsing::XMLEventSource source(ignore);
        benchmark::DoNotOptimize(source.parse(feed));
    }
    return true;
}

// Everything a download goes through, through the one entry point the manager calls.
bool readWhole(const QByteArray& feed, int items)
{
    const tramlo::parsing::ParsedFeed parsed = tramlo::parsing::readFeedDocument(feed, QUrl());
    if (parsed.entries.size() != size_t(items) || !parsed.entries.back().pubDate ||
        !parsed.entries.back().description) {
        std::fprintf(stderr, "the generated feed did not parse whole\n");
        return false;
    }
    benchmark::DoNotOptimize(parsed.entries.data());
    return true;
}

bool wholeParse(const Corpus& corpus)
{
    for (const QByteArray& feed : corpus.documents) {
        if (!readWhole(feed, corpus.itemsPerDocument)) {
            return false;
        }
    }
    return true;
}

} // namespace

// bench_parse [ROUNDS [SECONDS]]: ROUNDS rounds (15) of every case, each about SECONDS (0.2) a
// round.
int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 0.2;
    tramlo::bench::InterleavedRounds cases;
    for (const Corpus& each : corpora()) {
        for (const auto& [name, pass] : {std::pair{"bareSAXPass/", &bareSAXPass},
                                         std::pair{"repairPass/", &repairPass},
                                         std::pair{"eventSourcePass/", &eventSourcePass},
                                         std::pair{"wholeParse/", &wholeParse}}) {
            cases.add(name + each.name, [&each, pass = pass] { return pass(each); });
        }
    }
    cases.add("wholeParse/JSONFeed", [] { return readWhole(largeJSONFeed(), largeItemCount); });
    if (!cases.run(rounds, seconds)) {
        return 1;
    }
    cases.printTimes();
    std::printf("\nThe whole parse's speed as a share of a bare libxml2 SAX pass over the same "
                "bytes, round by round (target 0.5 or more):\n");
    for (const Corpus& each : corpora()) {
        cases.printRatio("  " + each.name, "bareSAXPass/" + each.name, "wholeParse/" + each.name);
    }
    // Throughput per byte: JSON Feed's beside RSS's, on the same 5,000 entries.
    const double rssBytes = double(corpora().front().bytes);
    const double jsonBytes = double(largeJSONFeed().size());
    std::printf("\nJSON Feed's speed per byte as a share of RSS's (target 1.0 or more):\n");
    cases.printRatio(
        "  JSONFeed/RSS", "wholeParse/RSS", "wholeParse/JSONFeed", jsonBytes / rssBytes);
    return 0;
}
