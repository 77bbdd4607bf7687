#include "RecordsTest.h"

#include "StoreFixture.h"

#include "model/ModelContext.h"
#include "model/Schema.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace tramlo;
using namespace tramlo::model;
using OptionalDate = std::optional<QDateTime>;
using OptionalText = std::optional<QString>;
Q_DECLARE_METATYPE(OptionalDate)
Q_DECLARE_METATYPE(OptionalText)

namespace {

QDateTime utc(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::UTC);
}

} // namespace

void RecordsTest::init()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void RecordsTest::newRecordsGetFreshRandomIDs()
{
    QSet<QUuid> seen;
    const QUuid feedID = makeFeed(QStringLiteral("u"), QStringLiteral("t"))->id;
    for (int i = 0; i < 200; ++i) {
        const FeedPtr feed = makeFeed(QStringLiteral("same"), QStringLiteral("same"));
        const PostPtr post = makePost(feedID, QStringLiteral("t"), {}, {}, {}, 0);
        for (const QUuid& id : {feed->id, post->id}) {
            QCOMPARE(id.version(), QUuid::Random);
            QCOMPARE(id.variant(), QUuid::DCE);
            QVERIFY2(!seen.contains(id), qPrintable(id.toString()));
            seen.insert(id);
        }
    }
}

void RecordsTest::postFieldsRoundTripThroughTheFile_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("link");
    QTest::addColumn<OptionalDate>("date");
    QTest::addColumn<OptionalText>("description");
    QTest::addColumn<qint64>("orderIndex");

    QTest::newRow("all present") << QStringLiteral("Title") << QStringLiteral("https://a.example/1")
                                 << OptionalDate(utc(2003, 6, 10, 4, 0, 0))
                                 << OptionalText(QStringLiteral("Text")) << qint64(0);
    QTest::newRow("date and description absent")
        << QStringLiteral("T") << QString() << OptionalDate() << OptionalText() << qint64(1);
    QTest::newRow("description present and empty")
        << QStringLiteral("T") << QString() << OptionalDate() << OptionalText(QString())
        << qint64(2);
    QTest::newRow("sub-second date")
        << QStringLiteral("T") << QString() << OptionalDate(utc(2026, 12, 22, 1, 15, 0, 123))
        << OptionalText() << qint64(3);
    QTest::newRow("date before 1970")
        << QStringLiteral("T") << QString() << OptionalDate(utc(1969, 7, 20, 20, 17, 40, 999))
        << OptionalText() << qint64(4);
    QTest::newRow("date with an offset, same instant")
        << QStringLiteral("T") << QString()
        << OptionalDate(QDateTime(QDate(2003, 6, 10), QTime(6, 0, 0, 500), Qt::OffsetFromUTC, 7200))
        << OptionalText() << qint64(5);
    QTest::newRow("orderIndex extremes, negative")
        << QStringLiteral("T") << QString() << OptionalDate() << OptionalText()
        << std::numeric_limits<qint64>::min();
    QTest::newRow("orderIndex extremes, positive")
        << QStringLiteral("T") << QString() << OptionalDate() << OptionalText()
        << std::numeric_limits<qint64>::max();
    QTest::newRow("text beyond ASCII, quotes and SQL")
        << QStringLiteral("Grüße 🦊 \"x\" 'y'); DROP TABLE Post; --")
        << QStringLiteral("https://ä.example/?q='1'") << OptionalDate()
        << OptionalText(QStringLiteral("line\nbreak\u0000nul")) << qint64(6);
}

void RecordsTest::postFieldsRoundTripThroughTheFile()
{
    QFETCH(QString, title);
    QFETCH(QString, link);
    QFETCH(OptionalDate, date);
    QFETCH(OptionalText, description);
    QFETCH(qint64, orderIndex);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    const QUuid feedID = QUuid::createUuid();
    const PostPtr written = makePost(feedID, title, link, date, description, orderIndex);
    {
        auto store = test::openStore(path);
        QVERIFY(store);
        store->mainContext().insert(written);
        QVERIFY(store->mainContext().save());
    }
    auto store = test::openStore(path);
    QVERIFY(store);
    const std::vector<PostPtr> posts = store->mainContext().fetchPosts();
    QCOMPARE(posts.size(), 1u);
    const Post& read = *posts.front();
    QVERIFY(posts.front() != written); // really read back, not the object still in memory
    QCOMPARE(read.id, written->id);
    QCOMPARE(read.feedID, feedID);
    QCOMPARE(read.title, title);
    QCOMPARE(read.link, link);
    QCOMPARE(read.orderIndex, orderIndex);
    QCOMPARE(read.publicationDate.has_value(), date.has_value());
    if (date) {
        QCOMPARE(read.publicationDate->toMSecsSinceEpoch(), date->toMSecsSinceEpoch());
        QCOMPARE(read.publicationDate->timeSpec(), Qt::UTC);
    }
    QCOMPARE(read.postDescription.has_value(), description.has_value());
    if (description) {
        QCOMPARE(*read.postDescription, *description);
    }
}

void RecordsTest::feedFieldsRoundTripThroughTheFile_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << QStringLiteral("https://a.example/feed.xml")
                           << QStringLiteral("A feed");
    QTest::newRow("empty title, untrimmed url")
        << QStringLiteral("  a.example/feed  ") << QString();
    QTest::newRow("non-ASCII") << QStringLiteral("https://ü.example/") << QStringLiteral("日本語");
}

void RecordsTest::feedFieldsRoundTripThroughTheFile()
{
    QFETCH(QString, url);
    QFETCH(QString, title);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    const FeedPtr written = makeFeed(url, title);
    {
        auto store = test::openStore(path);
        QVERIFY(store);
        store->mainContext().insert(written);
        QVERIFY(store->mainContext().save());
    }
    auto store = test::openStore(path);
    QVERIFY(store);
    const std::vector<FeedPtr> feeds = store->mainContext().fetchFeeds();
    QCOMPARE(feeds.size(), 1u);
    QCOMPARE(feeds.front()->id, written->id);
    QCOMPARE(feeds.front()->url, url);
    QCOMPARE(feeds.front()->title, title);
}

void RecordsTest::fileUsesTheDocumentedColumns()
{
    // Others read the file with sqlite3: ids are lower-case text, dates REAL seconds, absent NULL.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    const FeedPtr feed = makeFeed(QStringLiteral("u"), QStringLiteral("t"));
    const PostPtr post = makePost(feed->id,
                                  QStringLiteral("p"),
                                  QString(),
                                  QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC),
                                  std::nullopt,
                                  7);
    {
        auto store = test::openStore(path);
        QVERIFY(store);
        store->mainContext().insert(feed);
        store->mainContext().insert(post);
        QVERIFY(store->mainContext().save());
    }
    test::RawDatabase raw(path);
    QCOMPARE(raw.integer("PRAGMA user_version"), schema::currentVersion);
    const QByteArray feedID = feed->id.toByteArray(QUuid::WithoutBraces);
    QCOMPARE(feedID, feedID.toLower());
    sqlite3_stmt* stmt = nullptr;
    QCOMPARE(sqlite3_prepare_v2(raw.handle(),
                                "SELECT f.id, typeof(p.publicationDate), p.publicationDate, "
                                "p.postDescription IS NULL, p.orderIndex FROM Feed f JOIN Post p "
                                "ON p.feedID = f.id",
                                -1,
                                &stmt,
                                nullptr),
             SQLITE_OK);
    QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))), feedID);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))), "real");
    QCOMPARE(sqlite3_column_double(stmt, 2), 1.5);
    QCOMPARE(sqlite3_column_int(stmt, 3), 1);
    QCOMPARE(sqlite3_column_int64(stmt, 4), 7);
    sqlite3_finalize(stmt);
    QCOMPARE(raw.integer("SELECT count(*) FROM pragma_journal_mode WHERE journal_mode = 'wal'"), 1);
}

// The store writes lower-case ids without braces; a file touched by hand may hold other spellings
// of the same id, and text that is no id at all reads as the null id.
void RecordsTest::idsInOtherSpellingsReadAsTheSameIDs_data()
{
    QTest::addColumn<QByteArray>("spelling"); // SQL over the stored text, %1 the column
    QTest::addColumn<bool>("isID");
    QTest::newRow("upper case") << QByteArray("upper(%1)") << true;
    QTest::newRow("braces") << QByteArray("'{' || %1 || '}'") << true;
    QTest::newRow("upper case with braces") << QByteArray("'{' || upper(%1) || '}'") << true;
    QTest::newRow("one digit short") << QByteArray("substr(%1, 2)") << false;
    QTest::newRow("not hexadecimal") << QByteArray("'g' || substr(%1, 2)") << false;
}

void RecordsTest::idsInOtherSpellingsReadAsTheSameIDs()
{
    QFETCH(QByteArray, spelling);
    QFETCH(bool, isID);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    const PostPtr post = makePost(QUuid::createUuid(), QStringLiteral("t"), {}, {}, {}, 0);
    {
        auto store = test::openStore(path);
        QVERIFY(store);
        store->mainContext().insert(post);
        QVERIFY(store->mainContext().save());
    }
    {
        test::RawDatabase raw(path);
        const QByteArray id = QByteArray(spelling).replace("%1", "id");
        const QByteArray feedID = QByteArray(spelling).replace("%1", "feedID");
        const QByteArray update = "UPDATE Post SET id = " + id + ", feedID = " + feedID;
        QVERIFY(raw.execute(update.constData()));
    }
    auto store = test::openStore(path);
    QVERIFY(store);
    const std::vector<PostPtr> posts = store->mainContext().fetchPosts();
    QCOMPARE(posts.size(), std::size_t(1));
    QCOMPARE(posts.front()->id, isID ? post->id : QUuid());
    QCOMPARE(posts.front()->feedID, isID ? post->feedID : QUuid());
}
