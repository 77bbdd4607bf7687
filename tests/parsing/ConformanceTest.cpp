/*
 * Reads each corpus document with the feed reader and compares the result with the one recorded in
 * expected.json. Both sides are turned into the same plain text, a feed title line and then one
 * line per entry, so a single string comparison covers titles, links, descriptions and dates. The
 * data slot makes one row per document; the test slot first looks for text that must not appear,
 * then compares the summaries unless the entry turns that off.
 */
#include "ConformanceTest.h"

#include "parsing/ParsedFeed.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using tramlo::parsing::ParsedFeed;
using tramlo::parsing::readFeedDocument;

namespace {

// The public corpus, kept in the repository with its README (each file's source and licence).
QString corpusDir()
{
    return QStringLiteral(TRAMLO_FIXTURES_DIR "/conformance");
}

// The corpus's own comparison rules: NFC, every run of white space (as Python's isspace()
// sees it) one space, trimmed; the empty text equals null where the field is optional.
QString normalised(const QString& text)
{
    const QString nfc = text.normalized(QString::NormalizationForm_C);
    QString out;
    bool space = false;
    for (const QChar c : nfc) {
        // QChar::isSpace() does not count the separators 0x1c to 0x1f, while Python does, so they
        // are added by hand.
        if (c.isSpace() || (c.unicode() >= 0x1c && c.unicode() <= 0x1f)) {
            space = true;
            continue;
        }
        // A space is written only once a further character follows and something is already out,
        // which trims both ends in the same pass: " a \t b " gives "a b".
        if (space && !out.isEmpty()) {
            out += u' ';
        }
        space = false;
        out += c;
    }
    return out;
}

// A missing key, a JSON null, a non-string value and a blank text all come out as "null".
QString optionalText(const QJsonValue& value)
{
    const QString text = value.isString() ? normalised(value.toString()) : QString();
    return text.isEmpty() ? u"null"_qs : text;
}

QString optionalText(const std::optional<QString>& value)
{
    const QString text = value ? normalised(*value) : QString();
    return text.isEmpty() ? u"null"_qs : text;
}

QString instant(const QDateTime& date)
{
    if (!date.isValid()) {
        return u"null"_qs;
    }
    // Dates are compared as UTC in whole seconds: 12:00:00.750 at +02:00 becomes 10:00:00Z.
    QDateTime utc = date.toUTC();
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc.toString(Qt::ISODate);
}

// Must keep the field order, separators and normalising of actualSummary(), or every row fails.
// Links are only trimmed, not normalised.
QString expectedSummary(const QJsonObject& expected)
{
    QStringList lines{QStringLiteral("feedTitle: ") + optionalText(expected[u"feedTitle"])};
    for (const QJsonValue& value : expected[u"items"].toArray()) {
        const QJsonObject item = value.toObject();
        const QDateTime date = item[u"pubDate"].isString()
                                   ? QDateTime::fromString(item[u"pubDate"].toString(), Qt::ISODate)
                                   : QDateTime();
        lines << QStringList{normalised(item[u"title"].toString()),
                             item[u"link"].toString().trimmed(),
                             optionalText(item[u"description"]),
                             instant(date)}
                     .join(QStringLiteral(" | "));
    }
    return lines.join(u'\n');
}

QString actualSummary(const ParsedFeed& feed)
{
    QStringList lines{QStringLiteral("feedTitle: ") + optionalText(feed.feedTitle)};
    for (const auto& entry : feed.entries) {
        lines << QStringList{normalised(entry.title),
                             entry.link.trimmed(),
                             optionalText(entry.description),
                             instant(entry.pubDate.value_or(QDateTime()))}
                     .join(QStringLiteral(" | "));
    }
    return lines.join(u'\n');
}

// Files whose expectation we knowingly do not meet, each with its reason.
const QHash<QString, const char*> exceptions = {};

} // namespace

void ConformanceTest::matchesExpectedResult_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QJsonObject>("expected");
    QFile index(corpusDir() + QStringLiteral("/expected.json"));
    // A checkout without it has lost part of its tests: that fails, it is never skipped.
    QVERIFY2(index.open(QIODevice::ReadOnly),
             qPrintable(u"no conformance corpus at "_qs + index.fileName()));
    // Unreadable JSON yields an empty object here, which the next check turns into a failure
    // instead of a test with no rows.
    const QJsonObject files = QJsonDocument::fromJson(index.readAll())[u"files"].toObject();
    QVERIFY(!files.isEmpty());
    for (auto it = files.begin(); it != files.end(); ++it) {
        QTest::newRow(qPrintable(it.key())) << it.key() << it.value().toObject();
    }
}

void ConformanceTest::matchesExpectedResult()
{
    QFETCH(QString, file);
    QFETCH(QJsonObject, expected);
    QFile document(corpusDir() + QStringLiteral("/feeds/") + file);
    QVERIFY2(document.open(QIODevice::ReadOnly), qPrintable(file));
    const ParsedFeed parsed = readFeedDocument(document.readAll(), QUrl());

    const QJsonObject checks = expected[u"checks"].toObject();
    const QString output = actualSummary(parsed);
    for (const QJsonValue& text : checks[u"mustNotContain"].toArray()) {
        QVERIFY2(!output.contains(text.toString()), qPrintable(text.toString()));
    }
    for (const QJsonValue& path : checks[u"mustNotContainFileContent"].toArray()) {
        QFile leaked(path.toString());
        // A path that cannot be opened on this machine is passed over. Empty content is let
        // through below because every string contains the empty one.
        if (leaked.open(QIODevice::ReadOnly)) {
            const QString content = QString::fromUtf8(leaked.readAll()).trimmed();
            QVERIFY2(content.isEmpty() || !output.contains(content), qPrintable(path.toString()));
        }
    }
    // Without the key the fields are compared; only an explicit false ends the test after the
    // checks above.
    if (!checks[u"compareFields"].toBool(true)) {
        return;
    }
    // A file not listed gives a null pointer. For a listed one the comparison still runs, and an
    // unexpected match is reported as a failure.
    if (const char* reason = exceptions.value(file)) {
        QEXPECT_FAIL("", reason, Continue);
    }
    QCOMPARE(output, expectedSummary(expected));
}
