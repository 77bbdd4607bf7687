// Figures for the two text rules every entry goes through: a date read from its text and a
// description turned into plain text. Prints time per call; never pass/fail.

#include "parsing/DateReader.h"
#include "parsing/DescriptionText.h"

#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

// The forms real feeds write, in rough proportion: mostly RFC 822 and RFC 3339, a few that
// only the fallback reads, and one unreadable text.
const QStringList& mixedDates()
{
    static const QStringList dates = {
        QStringLiteral("Mon, 02 Jan 2006 15:04:05 +0000"),
        QStringLiteral("Tue, 10 Jun 2003 04:00:00 GMT"),
        QStringLiteral("Wed, 11 Oct 2023 09:30:00 -0400"),
        QStringLiteral("Thu, 05 Sep 2019 18:12:45 EST"),
        QStringLiteral("2006-01-02T15:04:05Z"),
        QStringLiteral("2023-10-11T09:30:00+02:00"),
        QStringLiteral("2023-10-11T09:30:00.123Z"),
        QStringLiteral("2022-12-17"),
        QStringLiteral("Fri, 3 Mar 2023 08:00:00 +0100"),
        QStringLiteral("2023-10-11T09:30:00.123456-07:00"),
        QStringLiteral("2023-10-11 09:30:00"),
        QStringLiteral("sometime last week"),
    };
    return dates;
}

void readMixedDates(benchmark::State& state)
{
    const tramlo::parsing::DateReader reader;
    const QStringList& dates = mixedDates();
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader.read(dates[i]));
        i = (i + 1) % dates.size();
    }
    state.SetItemsProcessed(state.iterations());
}

// The same texts, every fixed pattern asked in turn: what the shortcut saves.
void readMixedDatesTryingEveryPattern(benchmark::State& state)
{
    const tramlo::parsing::DateReader reader;
    const QStringList& dates = mixedDates();
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader.readTryingEveryPattern(dates[i]));
        i = (i + 1) % dates.size();
    }
    state.SetItemsProcessed(state.iterations());
}

// Only the forms most feeds write.
void readCommonDates(benchmark::State& state)
{
    const tramlo::parsing::DateReader reader;
    const QStringList dates = {QStringLiteral("Mon, 02 Jan 2006 15:04:05 +0000"),
                               QStringLiteral("Tue, 10 Jun 2003 04:00:00 GMT"),
                               QStringLiteral("Fri, 3 Mar 2023 08:00:00 EST"),
                               QStringLiteral("2006-01-02T15:04:05Z"),
                               QStringLiteral("2023-10-11T09:30:00.123456-07:00")};
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader.read(dates[i]));
        i = (i + 1) % dates.size();
    }
    state.SetItemsProcessed(state.iterations());
}

// Once per document: a reader holds nothing (the ICU formatters are built once per thread, on
// the first text the hand-written forms cannot read), so this should cost next to nothing.
void buildReader(benchmark::State& state)
{
    for (auto _ : state) {
        tramlo::parsing::DateReader reader;
        benchmark::DoNotOptimize(&reader);
    }
}

// About 1 KB of the HTML descriptions carry: paragraphs, inline tags, links, entities.
void plainTextOfDescription(benchmark::State& state)
{
    QString html;
    while (html.size() < 1024) {
        html += QStringLiteral(
            "<p>The <b>quick</b> brown fox&nbsp;jumps over the <a href=\"https://example.org/"
            "?a=1&amp;b=2\" title=\"a &gt; b\">lazy dog</a> &#8212; it&rsquo;s &hellip; "
            "&lt;fine&gt;.</p><br/>");
    }
    const qsizetype utf8Size = html.toUtf8().size(); // as the feed carries it
    for (auto _ : state) {
        benchmark::DoNotOptimize(tramlo::parsing::htmlToPlainText(html));
    }
    state.SetBytesProcessed(state.iterations() * utf8Size);
}

} // namespace

BENCHMARK(readMixedDates);
BENCHMARK(readMixedDatesTryingEveryPattern);
BENCHMARK(readCommonDates);
BENCHMARK(buildReader);
BENCHMARK(plainTextOfDescription);

BENCHMARK_MAIN();
