#include "StoreFileTest.h"

#include "StoreFixture.h"

#include "model/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <optional>
#include <unistd.h>

using namespace tramlo;
using namespace tramlo::model;

namespace {

enum class Damage {
    NotADatabase,
    Corrupt,
    NewerSchema,
    NewerSchemaOnlyInItsLog,
    OtherProgramsDatabase,
};

// A database with a schema version newer than this release reads. With `onlyInItsLog` the version
// stands only in a write-ahead log not yet merged into the file, which merging would change.
void writeNewerSchema(const QString& path, bool onlyInItsLog)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    if (onlyInItsLog) {
        sqlite3_exec(db, "PRAGMA journal_mode = WAL;", nullptr, nullptr, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    sqlite3_exec(db,
                 "CREATE TABLE Feed (id TEXT, url TEXT, title TEXT, colour TEXT);"
                 "PRAGMA user_version = 99;",
                 nullptr,
                 nullptr,
                 nullptr);
    sqlite3_close(db);
}

// Writes a file at `path` that a store of this release must not use, and returns its bytes.
QByteArray writeUnreadableFile(const QString& path, Damage damage)
{
    switch (damage) {
    case Damage::NotADatabase: {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray("<rss version=\"2.0\">not a database</rss>\n").repeated(200));
        break;
    }
    case Damage::Corrupt: {
        {
            auto store = test::openStore(path);
            const FeedPtr feed = makeFeed(QStringLiteral("u"), QStringLiteral("t"));
            store->mainContext().insert(feed);
            for (int i = 0; i < 500; ++i) {
                store->mainContext().insert(makePost(feed->id,
                                                     QStringLiteral("Post %1").arg(i),
                                                     QStringLiteral("https://a.example/%1").arg(i),
                                                     {},
                                                     QStringLiteral("text").repeated(20),
                                                     i));
            }
            store->mainContext().save();
        }
        // Scribble over the pages after the schema's: the header still says SQLite. The schema
        // has outgrown its first page, so its other pages are looked up and left whole.
        QSet<qint64> schemaPages{1};
        {
            sqlite3* db = nullptr;
            sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_stmt* pages = nullptr;
            sqlite3_prepare_v2(
                db, "SELECT pageno FROM dbstat WHERE name = 'sqlite_schema'", -1, &pages, nullptr);
            while (sqlite3_step(pages) == SQLITE_ROW) {
                schemaPages.insert(sqlite3_column_int64(pages, 0));
            }
            sqlite3_finalize(pages);
            sqlite3_close(db);
        }
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        for (qint64 offset = 4096; offset + 512 < file.size(); offset += 4096) {
            if (schemaPages.contains(offset / 4096 + 1)) {
                continue;
            }
            file.seek(offset + 8);
            file.write(QByteArray(512, '\x5a'));
        }
        break;
    }
    case Damage::NewerSchema:
        writeNewerSchema(path, false);
        break;
    case Damage::NewerSchemaOnlyInItsLog:
        writeNewerSchema(path, true);
        break;
    case Damage::OtherProgramsDatabase: {
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        sqlite3_exec(db, "CREATE TABLE Notes (text TEXT);", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        break;
    }
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(Damage)

void StoreFileTest::init()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void StoreFileTest::firstOpenCreatesFolderAndFile()
{
    const QString path = Store::defaultPath();
    QVERIFY(path.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    QVERIFY(path.startsWith(qEnvironmentVariable("XDG_DATA_HOME"))); // never the user's data
    QVERIFY(!QFileInfo::exists(path));
    {
        StoreOpenResult result = Store::open(path);
        QVERIFY2(result.store, qPrintable(result.error));
        QVERIFY(result.keptAsidePath.isEmpty());
        QCOMPARE(result.store->filePath(), path);
        result.store->mainContext().insert(makeFeed(QStringLiteral("u"), QStringLiteral("t")));
    }
    QVERIFY(QFileInfo(path).isFile());
    auto again = test::openStore(path);
    QVERIFY(again);
    QCOMPARE(again->mainContext().fetchFeeds().size(), 1u);
    again.reset();
    QFile::remove(path);
}

void StoreFileTest::storeInMemoryWorks()
{
    StoreOpenResult result = Store::openInMemory();
    QVERIFY2(result.store, qPrintable(result.error));
    QVERIFY(result.store->filePath().isEmpty());
    ModelContext& context = result.store->mainContext();
    context.insert(makeFeed(QStringLiteral("u"), QStringLiteral("t")));
    QVERIFY(context.save());
    QCOMPARE(context.fetchFeeds().size(), 1u);
}

void StoreFileTest::unreadableFileIsKeptAsideAndAFreshStoreWorks_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::newRow("not a database") << Damage::NotADatabase;
    QTest::newRow("corrupt") << Damage::Corrupt;
    QTest::newRow("newer schema") << Damage::NewerSchema;
    QTest::newRow("newer schema only in its log") << Damage::NewerSchemaOnlyInItsLog;
    QTest::newRow("another program's database") << Damage::OtherProgramsDatabase;
}

void StoreFileTest::unreadableFileIsKeptAsideAndAFreshStoreWorks()
{
    QFETCH(Damage, damage);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    const QByteArray original = writeUnreadableFile(path, damage);
    QVERIFY(!original.isEmpty());
    const QByteArray originalLog = contentsOf(path + QStringLiteral("-wal"));
    if (damage == Damage::Corrupt) {
        // Every page is read only after an unclean exit; a clean start meets damage as it reads.
        test::leaveStaleLock(path);
    }

    std::optional<test::LogCapture> capture(std::in_place);
    StoreOpenResult result = Store::open(path);
    const QStringList printed = capture->lines();
    capture.reset();
    QVERIFY2(result.store, qPrintable(result.error));

    // Kept beside the store under a dated name, byte for byte.
    const QFileInfo kept(result.keptAsidePath);
    QCOMPARE(kept.absolutePath(), QFileInfo(path).absolutePath());
    QVERIFY2(QRegularExpression(QStringLiteral("^store\\.sqlite\\.unreadable-\\d{8}-\\d{6}$"))
                 .match(kept.fileName())
                 .hasMatch(),
             qPrintable(kept.fileName()));
    QCOMPARE(contentsOf(result.keptAsidePath), original);
    QCOMPARE(contentsOf(result.keptAsidePath + QStringLiteral("-wal")), originalLog);
    // One line in the store's log (standard error), naming the kept copy.
    QCOMPARE(printed.size(), 1);
    QVERIFY2(printed.front().startsWith(QStringLiteral("tramlo.model.store: ")) &&
                 !printed.front().contains(u'\n') && printed.front().contains(result.keptAsidePath),
             qPrintable(printed.front()));

    // The fresh store is empty and works, and stays in use at the next start.
    ModelContext& context = result.store->mainContext();
    QVERIFY(context.fetchFeeds().empty());
    QVERIFY(context.fetchPosts().empty());
    context.insert(makeFeed(QStringLiteral("u"), QStringLiteral("fresh")));
    QVERIFY(context.save());
    result.store.reset();
    StoreOpenResult again = Store::open(path);
    QVERIFY2(again.store, qPrintable(again.error));
    QVERIFY(again.keptAsidePath.isEmpty());
    QCOMPARE(again.store->mainContext().fetchFeeds().size(), 1u);
}

void StoreFileTest::keptAsideFilesNeverOverwriteEachOther()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    QSet<QString> kept;
    for (int i = 0; i < 3; ++i) { // within one second: the same date stamp each time
        const QByteArray original =
            writeUnreadableFile(path, Damage::NotADatabase) + QByteArray::number(i);
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write(QByteArray::number(i));
        file.close();
        const test::LogCapture capture;
        StoreOpenResult result = Store::open(path);
        QVERIFY2(result.store, qPrintable(result.error));
        QCOMPARE(contentsOf(result.keptAsidePath), original);
        kept.insert(result.keptAsidePath);
        result.store.reset();
        QVERIFY(QFile::remove(path));
    }
    QCOMPARE(kept.size(), 3);
}

void StoreFileTest::storeThatCannotBeCreatedGivesAnError_data()
{
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("folder cannot be made: a file is in the way") << false;
    QTest::newRow("read-only folder") << true;
}

void StoreFileTest::storeThatCannotBeCreatedGivesAnError()
{
    QFETCH(bool, readOnlyFolder);
    QTemporaryDir dir;
    QString path;
    if (readOnlyFolder) {
        const QString folder = dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        if (::access(folder.toLocal8Bit().constData(), W_OK) == 0) {
            QFile::setPermissions(
                folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QSKIP("permissions do not bind this user (root)");
        }
        path = folder + QStringLiteral("/store.sqlite");
    } else {
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        path = blocker.fileName() + QStringLiteral("/data/store.sqlite");
    }
    StoreOpenResult result = Store::open(path);
    if (readOnlyFolder) {
        QFile::setPermissions(dir.filePath(QStringLiteral("locked")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);
    }
    QVERIFY(!result.store);
    QVERIFY(result.keptAsidePath.isEmpty());
    QVERIFY(result.error.startsWith(QStringLiteral("Cannot ")));
    QVERIFY2(!result.error.contains(u'\n'), qPrintable(result.error));
    QVERIFY(!QFileInfo::exists(path));
}

void StoreFileTest::savedChangesSurviveSIGKILL_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("killed right after save") << QStringLiteral("save");
    QTest::newRow("killed right after the application quit") << QStringLiteral("quit");
}

void StoreFileTest::savedChangesSurviveSIGKILL()
{
    QFETCH(QString, mode);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(TRAMLO_KILL_CHILD), {path, QStringLiteral("300"), mode});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QByteArray said = child.readAllStandardOutput();
    QVERIFY2(said.startsWith("saved "), said.constData());
    const QUuid feedID = QUuid::fromString(QString::fromLatin1(said.mid(6).trimmed()));
    QVERIFY(!feedID.isNull());

    auto store = test::openStore(path);
    QVERIFY(store);
    const FeedPtr feed = store->mainContext().feed(feedID);
    QVERIFY(feed);
    QCOMPARE(feed->title, QStringLiteral("Kept"));
    QCOMPARE(store->mainContext().fetchPosts(feedID).size(), 300u);
}

void StoreFileTest::secondWriterIsRefusedWhileReadersStillRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    auto first = test::openStore(path);
    QVERIFY(first);
    first->mainContext().insert(makeFeed(QStringLiteral("u"), QStringLiteral("t")));
    QVERIFY(first->mainContext().save());

    StoreOpenResult second = Store::open(path);
    QVERIFY(!second.store);
    QVERIFY(second.isLockedByAnotherProcess);
    QVERIFY2(second.error.startsWith(QStringLiteral("Cannot open the store: ")) &&
                 second.error.contains(QStringLiteral("in use")),
             qPrintable(second.error));
    QCOMPARE(test::RawDatabase(path).integer("SELECT count(*) FROM Feed"), 1);

    first.reset(); // lets go of the lock
    auto third = test::openStore(path);
    QVERIFY(third);
    QCOMPARE(third->mainContext().fetchFeeds().size(), 1u);
}

void StoreFileTest::lockOfADeadProcessIsTakenOver()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    {
        auto store = test::openStore(path);
        QVERIFY(store);
        store->mainContext().insert(makeFeed(QStringLiteral("u"), QStringLiteral("t")));
    }
    test::leaveStaleLock(path);
    StoreOpenResult result = Store::open(path);
    QVERIFY2(result.store, qPrintable(result.error));
    QVERIFY(!result.isLockedByAnotherProcess);
    QCOMPARE(result.store->mainContext().fetchFeeds().size(), 1u);
    result.store.reset();
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".lock"))); // a clean exit leaves none
}

void StoreFileTest::storeFilesAreTheOwnersAlone_data()
{
    QTest::addColumn<bool>("existingReadableByOthers");
    QTest::newRow("a new store") << false;
    QTest::newRow("a store an older release made readable by others") << true;
}

void StoreFileTest::storeFilesAreTheOwnersAlone()
{
    QFETCH(bool, existingReadableByOthers);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    const auto readableByAll = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (existingReadableByOthers) {
        {
            auto store = test::openStore(path);
            QVERIFY(store);
        }
        QVERIFY(QFile::setPermissions(path, readableByAll));
    }
    auto store = test::openStore(path);
    QVERIFY(store);
    // A saved change brings the write-ahead log and its index into being.
    store->mainContext().insert(
        makeFeed(QStringLiteral("https://user:secret@a.example/"), QStringLiteral("t")));
    QVERIFY(store->mainContext().save());
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QVERIFY2(QFileInfo::exists(path + suffix), qPrintable(suffix));
        QCOMPARE(QFileInfo(path + suffix).permissions() &
                     ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

void StoreFileTest::damageMetWhileReadingStopsWritesAndIsKeptAsideAtTheNextStart()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    const QByteArray original = writeUnreadableFile(path, Damage::Corrupt);

    // A clean start reads only what it needs: the damage shows on the first read of a post.
    StoreOpenResult opened = Store::open(path);
    QVERIFY2(opened.store, qPrintable(opened.error));
    QVERIFY(opened.keptAsidePath.isEmpty());
    ModelContext& context = opened.store->mainContext();
    context.setAutosaveEnabled(false);
    QSignalSpy failures(&context, &ModelContext::saveFailed);
    {
        const test::LogCapture capture;
        QVERIFY(context.fetchPosts().empty());
        QCOMPARE(capture.lines().size(), 1);
        QVERIFY2(capture.lines().front().startsWith(QStringLiteral("tramlo.model.store: ")) &&
                     capture.lines().front().contains(QStringLiteral("damaged")),
                 qPrintable(capture.lines().front()));
        context.insert(makeFeed(QStringLiteral("u"), QStringLiteral("written after")));
        QVERIFY(!context.save());
    }
    QCOMPARE(failures.count(), 1);
    QVERIFY(failures.first().first().toString().contains(QStringLiteral("damaged")));
    {
        const test::LogCapture capture; // the lost change is reported at the close
        opened.store.reset();
    }
    QCOMPARE(contentsOf(path), original); // nothing written over it

    StoreOpenResult next;
    {
        const test::LogCapture capture;
        next = Store::open(path);
    }
    QVERIFY2(next.store, qPrintable(next.error));
    QCOMPARE(contentsOf(next.keptAsidePath), original);
    QVERIFY(next.store->mainContext().fetchFeeds().empty());
}

void StoreFileTest::backgroundCheckFindsDamageNoReadMet()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    const QByteArray original = writeUnreadableFile(path, Damage::Corrupt);
    StoreOpenResult opened = Store::open(path);
    QVERIFY2(opened.store, qPrintable(opened.error));
    ModelContext& context = opened.store->mainContext();
    context.setAutosaveEnabled(false);
    {
        const test::LogCapture capture;
        opened.store->checkInBackground(); // no read of the app touches the damaged pages
        QTRY_COMPARE_WITH_TIMEOUT(capture.lines().size(), 1, 10000);
        QVERIFY2(capture.lines().front().contains(QStringLiteral("is damaged")),
                 qPrintable(capture.lines().front()));
        context.insert(makeFeed(QStringLiteral("u"), QStringLiteral("written after")));
        QVERIFY(!context.save());
        opened.store.reset();
    }
    QCOMPARE(contentsOf(path), original);
    StoreOpenResult next;
    {
        const test::LogCapture capture;
        next = Store::open(path);
    }
    QVERIFY2(next.store, qPrintable(next.error));
    QCOMPARE(contentsOf(next.keptAsidePath), original);
}

void StoreFileTest::closingStopsABackgroundCheck()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    auto store = test::openStore(path);
    QVERIFY(store);
    store->mainContext().insert(makeFeed(QStringLiteral("u"), QStringLiteral("t")));
    QVERIFY(store->mainContext().save());
    store->checkInBackground();
    store.reset(); // joins the check, found nothing: no line, nothing kept aside
    StoreOpenResult again = Store::open(path);
    QVERIFY2(again.store, qPrintable(again.error));
    QVERIFY(again.keptAsidePath.isEmpty());
    QCOMPARE(again.store->mainContext().fetchFeeds().size(), 1u);
}
