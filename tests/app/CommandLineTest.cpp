#include "CommandLineTest.h"

#include "ProgramRun.h"

#include "app/SingleInstance.h"
#include "app/Tramlo_FeedApp.h"
#include "model/Store.h"
#include "parsing/OPML.h"
#include "ui/AddFeedSheet.h"
#include "ui/ContentView.h"
#include "ui/ImportSheet.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>

using namespace Qt::StringLiterals;
using tramlo::app::SingleInstance;
using tramlo::test::childEnvironment;
using tramlo::test::childStorePath;
using tramlo::test::run;
using tramlo::test::Run;
using tramlo::test::withoutDisplay;

namespace {

const QRegularExpression
    unexpectedWarning(u"^(?!This plugin does not support (propagateSizeHints|raise)\\(\\)).*"_s);

QString storeFileName()
{
    return QFileInfo(tramlo::model::Store::defaultPath()).fileName();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The feeds' addresses in a store file, sorted; the store is closed again at once.
QStringList storedURLs(const QString& path)
{
    auto opened = tramlo::model::Store::open(path);
    QStringList urls;
    if (opened.store) {
        for (const auto& feed : opened.store->mainContext().fetchFeeds()) {
            urls << feed->url;
        }
    }
    std::sort(urls.begin(), urls.end());
    return urls;
}

void storeFeeds(const QString& path, const QStringList& urls)
{
    QDir().mkpath(QFileInfo(path).path());
    auto opened = tramlo::model::Store::open(path);
    QVERIFY2(opened.store, qPrintable(opened.error));
    for (const QString& url : urls) {
        opened.store->mainContext().insert(tramlo::model::makeFeed(url, url));
    }
    QVERIFY(opened.store->mainContext().save());
}

const QByteArray twoNewOneOld = R"(<?xml version="1.0"?><opml version="2.0"><body>
  <outline text="Old" xmlUrl="https://old.example/feed"/>
  <outline text="Folder"><outline text="A" xmlUrl="https://a.example/rss"/></outline>
  <outline text="B" xmlUrl="feed:https://b.example/atom"/>
</body></opml>)";

} // namespace

void CommandLineTest::initTestCase()
{
    QVERIFY2(QFile::exists(tramlo::test::binary), qPrintable(tramlo::test::binary));
}

void CommandLineTest::init()
{
    QTest::failOnWarning(unexpectedWarning);
}

void CommandLineTest::importStoresTheFeedsAndPrintsOneLine()
{
    QTemporaryDir home;
    const QString store = childStorePath(home.path(), storeFileName());
    storeFeeds(store, {u"https://old.example/feed"_s});
    const QString file = home.filePath(u"subscriptions.opml"_s);
    QVERIFY(writeFile(file, twoNewOneOld));

    const Run result = run({u"--import"_s, file}, withoutDisplay(childEnvironment(home.path())));

    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QStringList{u"Imported 2 feeds. 1 was already subscribed."_s});
    QCOMPARE(result.err, QStringList());
    QCOMPARE(storedURLs(store),
             QStringList({u"https://a.example/rss"_s,
                          u"https://b.example/atom"_s,
                          u"https://old.example/feed"_s}));
}

void CommandLineTest::importOfABrokenFileFailsAndStoresNothing_data()
{
    QTest::addColumn<QString>("name"); // in the child's home; "" names the home folder itself
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("why");

    QTest::newRow("malformed")
        << u"broken.opml"_s
        << QByteArray("<opml><body><outline xmlUrl=\"https://a.example/\"></body></opml>")
        << u"it is not well-formed XML (line 1: "_s;
    QTest::newRow("missing") << u"missing.opml"_s << QByteArray() << u"No such file"_s;
    QTest::newRow("a folder") << QString() << QByteArray() << u"it is a folder"_s;
}

void CommandLineTest::importOfABrokenFileFailsAndStoresNothing()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(QString, why);

    QTemporaryDir home;
    const QString file = name.isEmpty() ? home.path() : home.filePath(name);
    if (!contents.isNull()) {
        QVERIFY(writeFile(file, contents));
    }

    const Run result = run({u"--import"_s, file}, withoutDisplay(childEnvironment(home.path())));

    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QStringList());
    QCOMPARE(result.err.size(), 1);
    const QString prefix = u"tramlo-feed: Couldn't import %1: "_s.arg(file);
    QVERIFY2(result.err.first().startsWith(prefix + why), qPrintable(result.err.first()));
    QCOMPARE(storedURLs(childStorePath(home.path(), storeFileName())), QStringList());
}

// This process plays the running app (as main() wires it): it imports and answers.
void CommandLineTest::importWhileTheAppRunsIsHandedToIt_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("line"); // on stdout for 0, on stderr for 1
    QTest::addColumn<int>("storedAfter");

    QTest::newRow("a list") << twoNewOneOld << 0 << u"Imported 2 feeds. 1 was already subscribed."_s
                            << 3;
    QTest::newRow("not a list") << QByteArray("<rss version=\"2.0\"/>") << 1
                                << u"tramlo-feed: Couldn't import %1: it is not an OPML file"_s
                                << 1;
}

void CommandLineTest::importWhileTheAppRunsIsHandedToIt()
{
    QFETCH(QByteArray, document);
    QFETCH(int, exitCode);
    QFETCH(QString, line);
    QFETCH(int, storedAfter);

    QTemporaryDir home;
    const QString runtime = home.filePath(u"runtime"_s);
    const QString store = childStorePath(home.path(), storeFileName());
    storeFeeds(store, {u"https://old.example/feed"_s});
    SingleInstance first(runtime);
    QString error;
    QCOMPARE(first.claimOrHandOver({}, error), SingleInstance::Role::First);
    tramlo::app::Tramlo_FeedApp app;
    QVERIFY2(app.open(store, error), qPrintable(error));
    first.setImportHandler([&app](const QString& path) { return app.importHandedOver(path); });
    const QString file = home.filePath(u"subscriptions.opml"_s);
    QVERIFY(writeFile(file, document));

    QProcess second;
    second.setProcessEnvironment(withoutDisplay(childEnvironment(home.path())));
    second.start(tramlo::test::binary, {u"--import"_s, file});
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 30000);

    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    const QStringList out = tramlo::test::linesOf(second.readAllStandardOutput());
    const QStringList err = tramlo::test::linesOf(second.readAllStandardError());
    QCOMPARE(second.exitCode(), exitCode);
    const QStringList& said = exitCode == 0 ? out : err;
    QCOMPARE(said.size(), 1);
    const QString expected = line.contains(u"%1"_s) ? line.arg(file) : line;
    QVERIFY2(said.first().startsWith(expected), qPrintable(said.first()));
    QCOMPARE((exitCode == 0 ? err : out), QStringList());
    QCOMPARE(app.store().mainContext().fetchFeeds().size(), std::size_t(storedAfter));
}

void CommandLineTest::exportWhileTheAppRunsReadsBesideIt()
{
    QTemporaryDir home;
    const QString store = childStorePath(home.path(), storeFileName());
    storeFeeds(store, {u"https://a.example/rss"_s});
    // This process holds the store and writes it, as the running app would.
    auto running = tramlo::model::Store::open(store);
    QVERIFY2(running.store, qPrintable(running.error));
    auto& context = running.store->mainContext();
    context.insert(tramlo::model::makeFeed(u"https://b.example/added-while-running"_s, u"B"_s));
    QVERIFY(context.save());
    const QString file = home.filePath(u"out.opml"_s);

    const Run result = run({u"--export"_s, file}, withoutDisplay(childEnvironment(home.path())));

    QCOMPARE(result.err, QStringList());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QStringList{u"Exported 2 feeds to %1."_s.arg(file)});
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const auto read = tramlo::parsing::readOPML(written.readAll());
    QVERIFY2(read.succeeded(), qPrintable(read.errorMessage));
    QStringList urls;
    for (const auto& feed : read.feeds) {
        urls << feed.url;
    }
    urls.sort();
    QCOMPARE(urls,
             (QStringList{u"https://a.example/rss"_s, u"https://b.example/added-while-running"_s}));
    // The running one still writes: the reader left no lock behind.
    context.insert(tramlo::model::makeFeed(u"https://c.example/after"_s, u"C"_s));
    QVERIFY(context.save());
}

void CommandLineTest::exportWritesTheFeedsToAFileOrStandardOutput()
{
    QTemporaryDir home;
    storeFeeds(childStorePath(home.path(), storeFileName()),
               {u"https://a.example/rss"_s, u"http://b.example/atom"_s});
    const QString file = home.filePath(u"out.opml"_s);
    const QProcessEnvironment env = withoutDisplay(childEnvironment(home.path()));

    const Run toFile = run({u"--export"_s, file}, env);
    const Run toStdout = run({u"--export"_s, u"-"_s}, env);

    QCOMPARE(toFile.exitCode, 0);
    QCOMPARE(toFile.out, QStringList{u"Exported 2 feeds to %1."_s.arg(file)});
    QCOMPARE(toFile.err, QStringList());
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray document = written.readAll();
    QCOMPARE(toStdout.exitCode, 0);
    QCOMPARE(toStdout.err, QStringList());
    for (const QByteArray& bytes : {document, toStdout.rawOut}) {
        const auto read = tramlo::parsing::readOPML(bytes);
        QVERIFY2(read.succeeded(), qPrintable(read.errorMessage));
        QStringList urls;
        for (const auto& feed : read.feeds) {
            urls << feed.url;
        }
        std::sort(urls.begin(), urls.end());
        QCOMPARE(urls, QStringList({u"http://b.example/atom"_s, u"https://a.example/rss"_s}));
    }
}

void CommandLineTest::exportSaysWhenTheFileHoldsPasswords_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("line");

    QTest::newRow("two")
        << QStringList{u"https://a:one@a.example/rss"_s,
                       u"https://b:two@b.example/rss"_s,
                       u"https://c.example/rss"_s}
        << u"Exported 3 feeds to %1. The file holds the passwords of 2 feeds; only you can read "
           u"it."_s;
    QTest::newRow("one") << QStringList{u"https://a:one@a.example/rss"_s}
                         << u"Exported 1 feed to %1. The file holds the password of 1 feed; only "
                            u"you can read it."_s;
}

void CommandLineTest::exportSaysWhenTheFileHoldsPasswords()
{
    QFETCH(QStringList, addresses);
    QFETCH(QString, line);

    QTemporaryDir home;
    storeFeeds(childStorePath(home.path(), storeFileName()), addresses);
    const QString file = home.filePath(u"out.opml"_s);

    const Run result = run({u"--export"_s, file}, withoutDisplay(childEnvironment(home.path())));

    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QStringList{line.arg(file)});
    QCOMPARE(QFile::permissions(file),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                 QFileDevice::WriteUser);
}

void CommandLineTest::exportThatCannotWriteFailsWithOneLine()
{
    QTemporaryDir home;
    const QString file = home.filePath(u"no/such/folder/out.opml"_s);

    const Run result = run({u"--export"_s, file}, withoutDisplay(childEnvironment(home.path())));

    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QStringList());
    QCOMPARE(result.err.size(), 1);
    QVERIFY2(result.err.first().startsWith(u"tramlo-feed: Couldn't export to %1: "_s.arg(file)),
             qPrintable(result.err.first()));
}

void CommandLineTest::aSecondStartHandsItsAddressToTheFirst_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("filled"); // what the New Feed sheet's field holds

    QTest::newRow("an address") << u"https://example.com/feed.xml"_s
                                << u"https://example.com/feed.xml"_s;
    QTest::newRow("feed:https") << u"feed:https://example.com/feed.xml"_s
                                << u"https://example.com/feed.xml"_s;
    QTest::newRow("feed://") << u"feed://example.com/rss"_s << u"https://example.com/rss"_s;
    QTest::newRow("a feed file saved from a browser")
        << u"feed.xml"_s << u"https://example.com/the-feed.xml"_s;
}

// This process plays the running instance (as main() wires it); the second is the real program.
void CommandLineTest::aSecondStartHandsItsAddressToTheFirst()
{
    QFETCH(QString, argument);
    QFETCH(QString, filled);

    QTemporaryDir home;
    const QString runtime = home.filePath(u"runtime"_s);
    QVERIFY(QDir().mkpath(runtime));
    SingleInstance first(runtime);
    QString error;
    QCOMPARE(first.claimOrHandOver({}, error), SingleInstance::Role::First);
    tramlo::app::Tramlo_FeedApp app;
    QVERIFY2(app.open(home.filePath(u"store.sqlite"_s), error), qPrintable(error));
    app.show();
    connect(&first, &SingleInstance::messageReceived, &app.window(), [&app](const QString& m) {
        app.openArgument(m);
    });
    QProcess second;
    QProcessEnvironment env = childEnvironment(home.path());
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(home.path()); // a relative path is resolved where it was given
    if (argument == u"feed.xml") {
        QVERIFY(writeFile(home.filePath(argument),
                          R"(<rss version="2.0" xmlns:atom="http://www.w3.org/2005/Atom"><channel>
                             <title>T</title><link>https://example.com/</link>
                             <atom:link rel="self" href="https://example.com/the-feed.xml"/>
                             </channel></rss>)"));
    }

    second.start(tramlo::test::binary, {argument});
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 30000);

    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(tramlo::test::linesOf(second.readAllStandardError()), QStringList());
    QTRY_VERIFY(app.window().addFeedSheet() != nullptr);
    QCOMPARE(app.window().addFeedSheet()->feedURL(), filled);
    QVERIFY(app.store().mainContext().fetchFeeds().empty()); // the person confirms first
}

void CommandLineTest::anOPMLFileHandedOverOpensTheImport()
{
    QTemporaryDir home;
    const QString runtime = home.filePath(u"runtime"_s);
    QVERIFY(QDir().mkpath(runtime));
    SingleInstance first(runtime);
    QString error;
    QCOMPARE(first.claimOrHandOver({}, error), SingleInstance::Role::First);
    tramlo::app::Tramlo_FeedApp app;
    QVERIFY2(app.open(home.filePath(u"store.sqlite"_s), error), qPrintable(error));
    app.show();
    connect(&first, &SingleInstance::messageReceived, &app.window(), [&app](const QString& m) {
        app.openArgument(m);
    });
    // Addresses on 127.0.0.1's discard port: their refresh fails at once, offline.
    const QString file = home.filePath(u"list.opml"_s);
    QVERIFY(writeFile(file, R"(<opml version="1.0"><body>
        <outline text="A" xmlUrl="http://127.0.0.1:9/a"/><outline text="B" xmlUrl="http://127.0.0.1:9/b"/>
        </body></opml>)"));
    QProcess second;
    QProcessEnvironment env = childEnvironment(home.path());
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    second.setProcessEnvironment(env);

    second.start(tramlo::test::binary, {file});
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 30000);

    QCOMPARE(second.exitCode(), 0);
    auto* sheet = app.window().findChild<tramlo::ui::ImportSheet*>();
    QTRY_VERIFY(sheet = app.window().findChild<tramlo::ui::ImportSheet*>());
    QTRY_COMPARE(sheet->statusText(), u"Imported 2 feeds."_s);
    QCOMPARE(app.store().mainContext().fetchFeeds().size(), size_t(2));
}

void CommandLineTest::aSecondStartWithoutArgumentsEndsAndTheFirstRunsOn()
{
    QTemporaryDir home;
    QProcessEnvironment env = childEnvironment(home.path());
    env.remove(u"TRAMLO_EXIT_AFTER_FIRST_PAINT"_s); // the first runs until it is told to quit
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(tramlo::test::binary, {});
    QVERIFY(first.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.filePath(u"runtime/tramlo-feed.socket"_s)), 30000);

    const Run second = run({}, env);

    QCOMPARE(second.exitStatus, QProcess::NormalExit);
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(second.err, QStringList());
    QCOMPARE(first.state(), QProcess::Running);
    ::kill(pid_t(first.processId()), SIGTERM);
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
    // Gone with its owner: the next start is the first again.
    QVERIFY(!QFile::exists(home.filePath(u"runtime/tramlo-feed.lock"_s)));
}

void CommandLineTest::aLockLeftByAProcessThatDiedIsTakenOver()
{
    QTemporaryDir folder;
    QProcess dead;
    dead.start(u"/bin/sleep"_s, {u"0.1"_s});
    QVERIFY(dead.waitForStarted());
    const qint64 deadPID = dead.processId(); // 0 once it has ended
    QVERIFY(dead.waitForFinished());
    // A lock file and a socket as a run that crashed leaves them.
    QVERIFY(writeFile(folder.filePath(u"tramlo-feed.lock"_s),
                      QByteArray::number(deadPID) + "\ntramlo-feed\n" +
                          QSysInfo::machineHostName().toUtf8() + "\n"));
    QVERIFY(writeFile(folder.filePath(u"tramlo-feed.socket"_s), "stale"));

    SingleInstance instance(folder.path());
    QString error;
    const SingleInstance::Role role = instance.claimOrHandOver({}, error);
    QCOMPARE(error, QString());
    QCOMPARE(role, SingleInstance::Role::First);
    QCOMPARE(error, QString());
}
