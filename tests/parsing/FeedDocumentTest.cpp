#include "FeedDocumentTest.h"

#include "ParsedSummary.h"

#include "parsing/ParsedFeed.h"

#include <QTest>

#include <thread>
#include <vector>

using tramlo::parsing::readFeedDocument;

// Parsing moves to worker threads: documents read at once on several threads must each come
// out as they do alone. The dates need the ICU formatters (a date alone, an unusual zone), so
// every thread builds and uses its own.
void FeedDocumentTest::readsOnSeveralThreadsAtOnce()
{
    QByteArray document = "<rss><channel><title>Feed</title>";
    for (int i = 1; i <= 20; ++i) {
        document += "<item><title>Item " + QByteArray::number(i) + "</title><pubDate>2006-01-" +
                    QByteArray::number(i).rightJustified(2, '0') +
                    "</pubDate><description>&lt;p&gt;Text &amp;amp; more&lt;/p&gt;</description>"
                    "</item><item><title>Zoned</title><pubDate>Mon, 02 Jan 2006 15:04 "
                    "+0100</pubDate></item>";
    }
    document += "</channel></rss>";
    const QString alone = tramlo::test::parsedSummary(document);
    QVERIFY(alone.contains(u"2006-01-20T00:00:00Z"_qs));
    QVERIFY(alone.contains(u"2006-01-02T14:04:00Z"_qs));

    constexpr int threadCount = 4;
    std::vector<QString> results(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&document, &results, t] {
            for (int round = 0; round < 200; ++round) {
                const QString summary = tramlo::test::summary(readFeedDocument(document, QUrl()));
                if (round == 0 || summary != results[t]) {
                    results[t] = summary; // a differing round stays visible
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const QString& result : results) {
        QCOMPARE(result, alone);
    }
}
