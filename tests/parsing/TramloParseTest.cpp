/*
 * Runs the command-line tool as a separate process and checks what a caller sees of it: exit
 * status, standard output and standard error. Each test builds an argument list, hands it to
 * runTool() and examines the Run that comes back. The golden tests compare parsed JSON, while key
 * order and the match between file and pipe are checked on the raw bytes. The tool and the
 * fixtures are found through the macros TRAMLO_PARSE_TOOL and TRAMLO_FIXTURES_DIR, which must
 * expand to string literals.
 */
#include "TramloParseTest.h"

#include "ParsedSummary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run
{
    // Stays -1 when the tool did not start, crashed or ran out of time, so a test that expects 0
    // or 2 fails in those cases too.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// With `standardInput`, the tool reads those bytes from a pipe.
Run runTool(const QStringList& arguments, const QByteArray& standardInput = {})
{
    QProcess process;
    process.start(QStringLiteral(TRAMLO_PARSE_TOOL), arguments);
    if (!standardInput.isEmpty()) {
        process.write(standardInput);
    }
    // Sends end of input once the bytes above are written. Without it, a tool told to read "-"
    // would wait for more until the time limit.
    process.closeWriteChannel();
    // False after 60 seconds, and also when the process could not start. Both give a default Run
    // with empty output.
    if (!process.waitForFinished(60000)) {
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(),
            process.readAllStandardError()};
}

QString fixturePath(const QString& name)
{
    return QStringLiteral(TRAMLO_FIXTURES_DIR "/feeds/") + name;
}

} // namespace

void TramloParseTest::printsGoldenJSON_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("golden");
    QTest::newRow("RSS 2.0, WordPress style")
        << u"rss2-wordpress.xml"_qs << QString() << u"rss2-wordpress.expected.json"_qs;
    QTest::newRow("Atom, Blogger style")
        << u"atom-blogger.xml"_qs << QString() << u"atom-blogger.expected.json"_qs;
    QTest::newRow("RSS 1.0") << u"rss1-dc-date.xml"_qs << QString()
                             << u"rss1-dc-date.expected.json"_qs;
    QTest::newRow("Atom with Media RSS")
        << u"atom-youtube.xml"_qs << QString() << u"atom-youtube.expected.json"_qs;
    QTest::newRow("JSON Feed 1.1")
        << u"jsonfeed-static-site.json"_qs << QString() << u"jsonfeed-static-site.expected.json"_qs;
    QTest::newRow("text that needs escapes, and characters beyond the BMP")
        << u"rss2-escapes.xml"_qs << QString() << u"rss2-escapes.expected.json"_qs;
    QTest::newRow("HTML page naming feeds")
        << u"page-with-feeds.html"_qs << u"https://blog.example/posts/"_qs
        << u"page-with-feeds.expected.json"_qs;
}

void TramloParseTest::printsGoldenJSON()
{
    QFETCH(QString, file);
    QFETCH(QString, base);
    QFETCH(QString, golden);
    QStringList arguments{fixturePath(file)};
    // Only the HTML row sets a base. For the others the option is left out altogether, not passed
    // as an empty string.
    if (!base.isEmpty()) {
        arguments << u"--base"_qs << base;
    }
    const Run run = runTool(arguments);
    QCOMPARE(run.exitCode, 0);
    QJsonParseError error{};
    const QJsonDocument printed = QJsonDocument::fromJson(run.out, &error);
    // Shows the raw output when it is not JSON, which says more than a failed comparison of
    // documents would.
    QVERIFY2(error.error == QJsonParseError::NoError, run.out.constData());
    // Compares structure and values. Spacing and key order do not count here, hence the separate
    // keepsKeyOrder().
    QCOMPARE(printed, QJsonDocument::fromJson(tramlo::test::fixture(golden)));
}

void TramloParseTest::keepsKeyOrder()
{
    const Run run = runTool({fixturePath(u"rss1-dc-date.xml"_qs)});
    QCOMPARE(run.exitCode, 0);
    const QByteArray& out = run.out;
    // Finds the first occurrence in the raw bytes, since a parsed QJsonObject would not keep the
    // written order. The quotes belong to the search, so the bare word inside a longer value is
    // not taken for the key.
    const auto at = [&](const char* key) {
        return out.indexOf(key);
    };
    QVERIFY(at("\"isFeed\"") < at("\"feedTitle\""));
    QVERIFY(at("\"feedTitle\"") < at("\"items\""));
    QVERIFY(at("\"items\"") < at("\"feedLinks\""));
    QVERIFY(at("\"title\"") < at("\"link\""));
    QVERIFY(at("\"link\"") < at("\"description\""));
    QVERIFY(at("\"description\"") < at("\"pubDate\""));
    // Keys added later come after the first ones, so a reader of the old shape still reads it.
    QVERIFY(at("\"pubDate\"") < at("\"contentHTML\""));
    QVERIFY(at("\"contentHTML\"") < at("\"contentBase\""));
    QVERIFY(at("\"contentBase\"") < at("\"author\""));
    QVERIFY(at("\"author\"") < at("\"enclosures\""));
    QVERIFY(out.endsWith("}\n"));
}

// "-" reads the document from a pipe, which can be read only once: the same output.
void TramloParseTest::readsStandardInput_data()
{
    // Shares the rows, so a fixture added there is tested through the pipe as well. The golden
    // column is filled but not fetched here.
    printsGoldenJSON_data();
}

void TramloParseTest::readsStandardInput()
{
    QFETCH(QString, file);
    QFETCH(QString, base);
    QStringList arguments{fixturePath(file)};
    QStringList piped{u"-"_qs};
    if (!base.isEmpty()) {
        arguments << u"--base"_qs << base;
        piped << u"--base"_qs << base;
    }
    const Run fromFile = runTool(arguments);
    const Run fromPipe = runTool(piped, tramlo::test::fixture(file));
    QCOMPARE(fromPipe.exitCode, 0);
    // Byte for byte, so spacing and key order must match too, which is stricter than the golden
    // comparison.
    QCOMPARE(fromPipe.out, fromFile.out);
}

// A pipe does not tell the document's size: it is read as a big one may need, here one CDATA
// section past libxml2's limit of 10 MB on one text.
void TramloParseTest::readsLargeDocumentFromPipe()
{
    // One paragraph is 3 + 1000 + 4 + 1 = 1008 bytes. Repeated 11,000 times it makes 11,088,000
    // bytes, all in a single CDATA section.
    const QByteArray paragraph = "<p>" + QByteArray(1000, 'x') + "</p>\n";
    const QByteArray document = "<rss><channel><title>Big</title><item><title>A</title>"
                                "<description><![CDATA[" +
                                paragraph.repeated(11 * 1000) +
                                "]]></description></item><item><title>B</title></item>"
                                "</channel></rss>";
    const Run run = runTool({u"-"_qs}, document);
    QCOMPARE(run.exitCode, 0);
    const QJsonDocument printed = QJsonDocument::fromJson(run.out);
    // The second item stands after the big section, so finding it shows that parsing went on past
    // the section instead of stopping there.
    QCOMPARE(printed[u"items"_qs][1][u"title"_qs].toString(), u"B"_qs);
    QVERIFY(printed[u"items"_qs][0][u"description"_qs].toString().size() > 10'000'000);
}

void TramloParseTest::failsOnUnreadableFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("no such file") << fixturePath(u"no-such-file.xml"_qs);
    QTest::newRow("a folder, which opens but cannot be read")
        << QStringLiteral(TRAMLO_FIXTURES_DIR "/feeds");
}

void TramloParseTest::failsOnUnreadableFile()
{
    QFETCH(QString, path);
    const Run run = runTool({path});
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.out.isEmpty());
    // The message must name the path as it was given, so that a caller can tell which file failed.
    QVERIFY(run.err.contains(path.toUtf8()));
}

// The writer copies plain text in blocks of sixteen and eight characters: a character that
// needs an escape or more than one byte, at each place of a block and across two of them, must
// come out as itself.
void TramloParseTest::escapesTextAtEveryPlaceOfItsBlocks()
{
    // None of these needs escaping in XML, so the titles can go into the document as they are. The
    // last one takes two UTF-16 units, so with 15 letters before it its halves fall at indexes 15
    // and 16, on both sides of a block boundary.
    const QStringList specials{
        u"\""_qs, u"\\"_qs, u"\t"_qs, u"\u00E9"_qs, u"\u20AC"_qs, u"\U0001F600"_qs};
    QStringList titles;
    QByteArray document = "<rss version=\"2.0\"><channel><title>T</title>";
    for (const QString& special : specials) {
        // There are always 34 letters around the special character, which moves from index 0 to
        // index 34. That takes it through two blocks of sixteen and past their end: 35 titles for
        // each special, 210 in all.
        for (int before = 0; before <= 34; ++before) {
            const QString title = QString(before, u'a') + special + QString(34 - before, u'b');
            titles << title;
            document += "<item><title>" + title.toUtf8() + "</title></item>";
        }
    }
    document += "</channel></rss>";
    QTemporaryDir dir;
    QFile file(dir.filePath(u"blocks.xml"_qs));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(document) == document.size());
    // Flushes the buffered bytes to disk before the other process opens the file.
    file.close();

    const Run run = runTool({file.fileName()});
    QCOMPARE(run.exitCode, 0);
    const QJsonArray items = QJsonDocument::fromJson(run.out).object().value(u"items"_qs).toArray();
    QCOMPARE(items.size(), titles.size());
    for (qsizetype i = 0; i < titles.size(); ++i) {
        // A tab at either end of a title is expected to be trimmed: with no letters before it,
        // only the 34 letters after it remain. Inside the title the tab must survive.
        QCOMPARE(items.at(i).toObject().value(u"title"_qs).toString(), titles.at(i).trimmed());
    }
}
