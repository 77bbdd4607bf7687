// Throughput of the whole feed parse (repair, SAX events, fields, dates, description cleanup)
// beside a bare libxml2 SAX pass with empty callbacks over the same bytes: for a generated
// 5,000-item RSS 2.0 feed, a 5,000-item Atom feed and 200 small feeds of 20 items each (where a
// fixed cost per document shows); and the same 5,000 entries read as JSON Feed beside RSS.
// Prints figures and their ratios; never pass/fail.

#include "GeneratedFeeds.h"
#include "RatioReporter.h"

#include "parsing/DocumentRepair.h"
#include "parsing/ParsedFeed.h"
#include "parsing/XMLEventSource.h"

#include <QByteArray>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <benchmark/benchmark.h>
#include <cstdio>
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

void report(benchmark::State& state, const Corpus& corpus)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * corpus.bytes);
    state.SetItemsProcessed(int64_t(state.iterations()) *
                            int64_t(corpus.documents.size() * corpus.itemsPerDocument));
}

// libxml2 alone: the same bytes, SAX2 with callbacks that do nothing.
void bareSAXPass(benchmark::State& state, const Corpus& corpus)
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
    for (auto _ : state) {
        for (const QByteArray& feed : corpus.documents) {
            xmlParserCtxtPtr context =
                xmlCreateMemoryParserCtxt(feed.constData(), int(feed.size()));
            *context->sax = sax;
            xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_HUGE);
            xmlParseDocument(context);
            benchmark::DoNotOptimize(context->wellFormed);
            xmlFreeParserCtxt(context);
        }
    }
    report(state, corpus);
}

// The repair pass alone (decoding check, references, control characters).
void repairPass(benchmark::State& state, const Corpus& corpus)
{
    for (auto _ : state) {
        for (const QByteArray& feed : corpus.documents) {
            benchmark::DoNotOptimize(tramlo::parsing::repairDocument(feed));
        }
    }
    report(state, corpus);
}

// The repair and the SAX events with a handler that ignores them: the event source's own cost.
void eventSourcePass(benchmark::State& state, const Corpus& corpus)
{
    struct Ignore : tramlo::parsing::XMLEventHandler
    {
        void startElement(const tramlo::parsing::XMLName&,
                          const tramlo::parsing::XMLAttributes&) override
        {}

        void endElement(const tramlo::parsing::XMLName&) override {}

        void characters(QByteArrayView) override {}
    } ignore;

    for (auto _ : state) {
        for (const QByteArray& feed : corpus.documents) {
            tramlo::parsing::XMLEventSource source(ignore);
            benchmark::DoNotOptimize(source.parse(feed));
        }
    }
    report(state, corpus);
}

// Everything a download goes through, through the one entry point the manager calls.
bool readWhole(benchmark::State& state, const QByteArray& feed, int items)
{
    const tramlo::parsing::ParsedFeed parsed = tramlo::parsing::readFeedDocument(feed, QUrl());
    if (parsed.entries.size() != size_t(items) || !parsed.entries.back().pubDate ||
        !parsed.entries.back().description) {
        state.SkipWithError("the generated feed did not parse whole");
        return false;
    }
    benchmark::DoNotOptimize(parsed.entries.data());
    return true;
}

void wholeParse(benchmark::State& state, const Corpus& corpus)
{
    for (auto _ : state) {
        for (const QByteArray& feed : corpus.documents) {
            if (!readWhole(state, feed, corpus.itemsPerDocument)) {
                return;
            }
        }
    }
    report(state, corpus);
}

// The 5,000 entries of the RSS corpus as JSON Feed.
void wholeParseJSONFeed(benchmark::State& state)
{
    const QByteArray& feed = largeJSONFeed();
    for (auto _ : state) {
        if (!readWhole(state, feed, largeItemCount)) {
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * feed.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * largeItemCount);
}

void registerAll()
{
    for (const Corpus& each : corpora()) {
        for (const auto& [name, pass] : {std::pair{"bareSAXPass/", &bareSAXPass},
                                         std::pair{"repairPass/", &repairPass},
                                         std::pair{"eventSourcePass/", &eventSourcePass},
                                         std::pair{"wholeParse/", &wholeParse}}) {
            benchmark::RegisterBenchmark((name + each.name).c_str(), pass, std::cref(each))
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("wholeParse/JSONFeed", &wholeParseJSONFeed)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    registerAll();
    tramlo::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    for (const Corpus& each : corpora()) {
        const auto bare = reporter.timeOf("bareSAXPass/" + each.name);
        const auto whole = reporter.timeOf("wholeParse/" + each.name);
        if (bare && whole && *whole > 0) {
            std::printf("%-10s whole parse %.2f ms, bare libxml2 SAX %.2f ms: whole runs at %.2f "
                        "of the bare pass's speed\n",
                        each.name.c_str(),
                        *whole,
                        *bare,
                        *bare / *whole);
        }
    }
    const auto rss = reporter.timeOf("wholeParse/RSS");
    const auto json = reporter.timeOf("wholeParse/JSONFeed");
    if (rss && json && *rss > 0) {
        std::printf("JSON Feed  %.2f ms beside the same entries as RSS %.2f ms: %.2fx the time\n",
                    *json,
                    *rss,
                    *json / *rss);
    }
    benchmark::Shutdown();
    return 0;
}
