// Throughput of the whole feed parse (repair, SAX events, fields, dates, description cleanup)
// beside a bare libxml2 SAX pass with empty callbacks over the same bytes, for a generated
// 5,000-item RSS 2.0 feed and a 5,000-item Atom feed. Prints figures; never pass/fail.

#include "parsing/DocumentRepair.h"
#include "parsing/ParsedFeed.h"
#include "parsing/XMLEventSource.h"

#include <QByteArray>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <benchmark/benchmark.h>

namespace {

constexpr int itemCount = 5000;

// About 1 KB of HTML as feeds carry it: paragraphs, inline tags, links, named and numeric
// references.
QByteArray descriptionHTML(int i)
{
    QByteArray html = "<p>Entry " + QByteArray::number(i) +
                      " &mdash; the council&#8217;s <b>budget</b> &amp; what it means for "
                      "<a href=\"https://news.example/a?id=" +
                      QByteArray::number(i) + "&amp;ref=feed\">your street</a>.</p>";
    while (html.size() < 1000) {
        html += "<p>Residents said &ldquo;we were not asked&rdquo;, and the plan&hellip; "
                "<em>changed</em> twice&nbsp;since <strong>March</strong>.<br/>More "
                "&#x2014; details below.</p>";
    }
    return html;
}

QByteArray escaped(const QByteArray& html)
{
    QByteArray out = html;
    return out.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
}

const char* const weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const months[] = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QByteArray rfc822Date(int i)
{
    const char* zones[] = {"+0000", "GMT", "-0500", "+0100"};
    return QByteArray(weekdays[i % 7]) + ", " +
           QByteArray::number(10 + i % 18).rightJustified(2, '0') + ' ' + months[i % 12] +
           " 2023 " + QByteArray::number(i % 24).rightJustified(2, '0') + ":" +
           QByteArray::number(i % 60).rightJustified(2, '0') + ":05 " + zones[i % 4];
}

QByteArray rfc3339Date(int i)
{
    const char* forms[] = {"Z", ".123Z", "+02:00", "-07:00"};
    return "2023-" + QByteArray::number(1 + i % 12).rightJustified(2, '0') + '-' +
           QByteArray::number(1 + i % 28).rightJustified(2, '0') + 'T' +
           QByteArray::number(i % 24).rightJustified(2, '0') + ":30:00" + forms[i % 4];
}

const QByteArray& rssFeed()
{
    static const QByteArray feed = [] {
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
                         "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
                         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel>"
                         "<title>City News</title><link>https://news.example/</link>\n";
        for (int i = 0; i < itemCount; ++i) {
            const QByteArray n = QByteArray::number(i);
            xml += "<item><title>Council budget, part " + n +
                   " &amp; more</title>"
                   "<link>https://news.example/posts/" +
                   n +
                   "</link>"
                   "<guid isPermaLink=\"false\">news-" +
                   n +
                   "</guid>"
                   "<dc:creator>Desk</dc:creator><pubDate>" +
                   rfc822Date(i) + "</pubDate>";
            // WordPress puts HTML in CDATA; others escape it.
            if (i % 2 == 0) {
                xml += "<description><![CDATA[" + descriptionHTML(i) + "]]></description>";
            } else {
                xml += "<description>" + escaped(descriptionHTML(i)) + "</description>";
            }
            xml += "</item>\n";
        }
        return xml + "</channel></rss>\n";
    }();
    return feed;
}

const QByteArray& atomFeed()
{
    static const QByteArray feed = [] {
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed "
                         "xmlns=\"http://www.w3.org/2005/Atom\"><title>City News</title>"
                         "<id>urn:news</id><updated>2023-12-01T00:00:00Z</updated>\n";
        for (int i = 0; i < itemCount; ++i) {
            const QByteArray n = QByteArray::number(i);
            xml += "<entry><title type=\"html\">Council budget, part " + n +
                   " &amp;amp; more</title>"
                   "<id>urn:news:" +
                   n +
                   "</id>"
                   "<link rel=\"self\" href=\"https://news.example/api/" +
                   n +
                   "\"/>"
                   "<link rel=\"alternate\" type=\"text/html\" href=\"https://news.example/posts/" +
                   n + "\"/><published>" + rfc3339Date(i) + "</published><updated>" +
                   rfc3339Date(i + 1) + "</updated><summary type=\"html\">" +
                   escaped(descriptionHTML(i)) + "</summary></entry>\n";
        }
        return xml + "</feed>\n";
    }();
    return feed;
}

const QByteArray& feedFor(const benchmark::State& state)
{
    return state.range(0) == 0 ? rssFeed() : atomFeed();
}

void report(benchmark::State& state, const QByteArray& feed)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * feed.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * itemCount);
    state.SetLabel(state.range(0) == 0 ? "RSS 2.0" : "Atom");
}

// libxml2 alone: the same bytes, SAX2 with callbacks that do nothing.
void bareSAXPass(benchmark::State& state)
{
    const QByteArray& feed = feedFor(state);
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
        xmlParserCtxtPtr context = xmlCreateMemoryParserCtxt(feed.constData(), int(feed.size()));
        *context->sax = sax;
        xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_HUGE);
        xmlParseDocument(context);
        benchmark::DoNotOptimize(context->wellFormed);
        xmlFreeParserCtxt(context);
    }
    report(state, feed);
}

// The repair pass alone (decoding check, references, control characters).
void repairPass(benchmark::State& state)
{
    const QByteArray& feed = feedFor(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tramlo::parsing::repairDocument(feed));
    }
    report(state, feed);
}

// The repair and the SAX events with a handler that ignores them: the event source's own cost.
void eventSourcePass(benchmark::State& state)
{
    struct Ignore : tramlo::parsing::XMLEventHandler
    {
        void startElement(const tramlo::parsing::XMLName&,
                          const tramlo::parsing::XMLAttributes&) override
        {}

        void endElement(const tramlo::parsing::XMLName&) override {}

        void characters(QByteArrayView) override {}
    } ignore;

    const QByteArray& feed = feedFor(state);
    for (auto _ : state) {
        tramlo::parsing::XMLEventSource source(ignore);
        benchmark::DoNotOptimize(source.parse(feed));
    }
    report(state, feed);
}

// Everything a download goes through: a fresh parser per document, as the manager uses it.
void wholeParse(benchmark::State& state)
{
    const QByteArray& feed = feedFor(state);
    for (auto _ : state) {
        const tramlo::parsing::ParsedFeed parsed = tramlo::parsing::readFeedDocument(feed, QUrl());
        if (parsed.entries.size() != size_t(itemCount) || !parsed.entries.back().pubDate ||
            !parsed.entries.back().description) {
            state.SkipWithError("the generated feed did not parse whole");
            break;
        }
        benchmark::DoNotOptimize(parsed.entries.data());
    }
    report(state, feed);
}

} // namespace

BENCHMARK(bareSAXPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(repairPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(eventSourcePass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(wholeParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
