/*
 * Runs the built program as a child process and judges it from outside, by its exit code, the
 * lines on its two streams and the files it leaves. initTestCase() works out where the child's
 * store lies below its data folder, and the later tests join that relative path to a temporary
 * home of their own. childEnvironment() prepares such a home, and run() starts the child and waits
 * for its end. The signal test drives its process directly, because it has to act while the child
 * is still running.
 */
#include "AppProgramTest.h"

#include "model/Store.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

// The macro must expand to a string literal, as QStringLiteral accepts nothing else.
const QString binary = QStringLiteral(TRAMLO_FEED_BINARY);

struct Run
{
    // The defaults describe a failed run, so a child that never started or had to be killed fails
    // the callers' NormalExit check.
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QStringList out;
    QStringList err;
};

// Lines of a stream, without the one that offscreen Qt 6.4 prints whenever a window is shown.
QStringList linesOf(const QByteArray& bytes)
{
    // Skipping empty parts drops the piece after the final newline, so a single printed line
    // counts as one. Blank lines are therefore invisible to the tests.
    QStringList lines = QString::fromLocal8Bit(bytes).split(u'\n', Qt::SkipEmptyParts);
    lines.removeIf([](const QString& line) {
        return line == QStringLiteral("This plugin does not support propagateSizeHints()");
    });
    return lines;
}

// A child with its own XDG folders below `home`, offscreen, quitting after its first paint.
QProcessEnvironment childEnvironment(const QString& home)
{
    // Everything not replaced below is inherited from the test's own environment.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
        const QString dir = home + u'/' + QLatin1String(name);
        QDir().mkpath(dir);
        env.insert(QLatin1String(name), dir);
    }
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    // The runtime folder has to be accessible to its owner alone. Qt prints a warning about wider
    // permissions when it looks the folder up, and that extra line would upset the tests that
    // count lines on stderr.
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TRAMLO_EXIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    return env;
}

Run run(const QStringList& arguments, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(binary, arguments);
    Run result;
    // Up to 30 seconds for the start and 120 for the run. On a timeout the child is killed and
    // waited for, so it is gone before the QProcess is destroyed, and the untouched default result
    // is returned.
    if (!process.waitForStarted(30000) || !process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.exitStatus = process.exitStatus();
    result.out = linesOf(process.readAllStandardOutput());
    result.err = linesOf(process.readAllStandardError());
    return result;
}

} // namespace

void AppProgramTest::initTestCase()
{
    QVERIFY2(QFile::exists(binary), qPrintable(binary));
    // The child's names are the app's, this process's are the test's; the store's place below
    // the data folder is the same for both.
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    const QString here = tramlo::model::Store::defaultPath();
    // The relative path computed below only makes sense for a store inside the data folder.
    QVERIFY(here.startsWith(dataHome + u'/'));
    const QString app = QCoreApplication::applicationName();
    m_storeRelativePath = QDir(dataHome).relativeFilePath(here);
    // The replacement below overwrites the first app.size() characters blindly, so they must be
    // exactly this process's folder name. For a test named "t", "t/x" becomes "tramlo-feed/x".
    QVERIFY2(m_storeRelativePath.startsWith(app + u'/'), qPrintable(m_storeRelativePath));
    m_storeRelativePath.replace(0, app.size(), QStringLiteral("tramlo-feed"));
}

void AppProgramTest::init()
{
    // Qt Test forgets these patterns after each test function, so they are set in init() and not
    // once in initTestCase(). They cover warnings raised in this process; the child's arrive as
    // text on its stderr.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

// Accepted arguments exit with 0 and write to stdout alone; refused ones exit with 2 and write to
// stderr alone.
void AppProgramTest::answersOnlyVersionAndHelp_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutLine"); // the one line expected, as a prefix; empty: none
    QTest::addColumn<QString>("stderrLine"); // ditto

    const QString none;
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0
                               << QStringLiteral("tramlo-feed 0.1.0") << none;
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0
                            << QStringLiteral("Usage: tramlo-feed [--version | --help]") << none;
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << 0
                        << QStringLiteral("Usage: tramlo-feed") << none;
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--settings")} << 2 << none
                                    << QStringLiteral("tramlo-feed: unknown argument “--settings”");
    QTest::newRow("a feed address")
        << QStringList{QStringLiteral("https://example.org/feed.xml")} << 2 << none
        << QStringLiteral("tramlo-feed: unknown argument “https://example.org/feed.xml”");
    // The first argument would be valid alone, so the message has to name the second.
    QTest::newRow("--version with more")
        << QStringList{QStringLiteral("--version"), QStringLiteral("now")} << 2 << none
        << QStringLiteral("tramlo-feed: unknown argument “now”");
    // QGuiApplication normally takes -platform out of the arguments for itself; here it must be
    // refused like any other unknown one.
    QTest::newRow("Qt's own option")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")} << 2 << none
        << QStringLiteral("tramlo-feed: unknown argument “-platform”");
}

void AppProgramTest::answersOnlyVersionAndHelp()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutLine);
    QFETCH(QString, stderrLine);

    QTemporaryDir home;
    QProcessEnvironment env = childEnvironment(home.path());
    // No display of any kind: answering must not need one, and a window would crash the child.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const Run result = run(arguments, env);

    // The exit status comes first because the exit code means nothing after a crash.
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, exitCode);
    // The counts are checked before first() is called below, which must not be used on an empty
    // list.
    QCOMPARE(result.out.size(), stdoutLine.isEmpty() ? 0 : 1);
    QCOMPARE(result.err.size(), stderrLine.isEmpty() ? 0 : 1);
    if (!stdoutLine.isEmpty()) {
        QVERIFY2(result.out.first().startsWith(stdoutLine), qPrintable(result.out.first()));
    }
    if (!stderrLine.isEmpty()) {
        QVERIFY2(result.err.first().startsWith(stderrLine), qPrintable(result.err.first()));
    }
    // Nothing was created: answering touches no data.
    QVERIFY(!QFile::exists(home.filePath(QStringLiteral("XDG_DATA_HOME/tramlo-feed"))));
}

void AppProgramTest::firstStartCreatesTheStore()
{
    QTemporaryDir home;
    const Run result = run({}, childEnvironment(home.path()));
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 0);
    // A normal first start is silent on both streams.
    QCOMPARE(result.err, QStringList());
    QCOMPARE(result.out, QStringList());

    QFile store(home.filePath(QStringLiteral("XDG_DATA_HOME/") + m_storeRelativePath));
    QVERIFY2(store.open(QIODevice::ReadOnly), qPrintable(store.fileName()));
    // An SQLite 3 file begins with these 15 characters and a NUL. The length is passed explicitly
    // because the constructor would otherwise stop at the NUL and compare only 15 bytes.
    QCOMPARE(store.read(16), QByteArray("SQLite format 3\0", 16));
}

void AppProgramTest::unreadableStoreIsKeptAsideAndTheAppStarts()
{
    QTemporaryDir home;
    const QProcessEnvironment env = childEnvironment(home.path());
    const QString storePath = home.filePath(QStringLiteral("XDG_DATA_HOME/") + m_storeRelativePath);
    // The child has not run yet, so the store's folder has to be made here.
    QVERIFY(QDir().mkpath(QFileInfo(storePath).path()));
    const QByteArray garbage = QByteArrayLiteral("these are not the feeds you are looking for\n");
    {
        // The inner scope closes the file, which flushes the 4400 bytes (44 times 100) to disk
        // before the child opens it.
        QFile file(storePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(garbage.repeated(100));
    }

    const Run result = run({}, env);
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 0);
    // An unreadable store is not fatal: the exit code is still 0, but exactly one line reports it.
    QCOMPARE(result.err.size(), 1);

    // The one line names the kept copy, which holds the old bytes unchanged.
    const QDir folder = QFileInfo(storePath).dir();
    // The suffix after "unreadable-" is left open, and the count below makes sure that just one
    // copy was made.
    const QStringList kept = folder.entryList(
        {QFileInfo(storePath).fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QVERIFY2(result.err.first().contains(kept.first()), qPrintable(result.err.first()));
    QFile keptFile(folder.filePath(kept.first()));
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    QCOMPARE(keptFile.readAll(), garbage.repeated(100));

    // A new, valid store must stand at the original path, beside the kept copy.
    QFile fresh(storePath);
    QVERIFY(fresh.open(QIODevice::ReadOnly));
    QCOMPARE(fresh.read(16), QByteArray("SQLite format 3\0", 16));
}

void AppProgramTest::storeThatCannotBeCreatedEndsWithOneLine_data()
{
    QTest::addColumn<bool>("readOnlyFolder"); // else a file stands where the folder should be
    QTest::newRow("a file in the data folder's place") << false;
    QTest::newRow("a read-only data folder") << true;
}

void AppProgramTest::storeThatCannotBeCreatedEndsWithOneLine()
{
    QFETCH(bool, readOnlyFolder);
    // The effective user is what counts for file permissions.
    if (readOnlyFolder && ::geteuid() == 0) {
        QSKIP("running as root, which may write into a read-only folder");
    }
    QTemporaryDir home;
    const QProcessEnvironment env = childEnvironment(home.path());
    const QString dataHome = env.value(QStringLiteral("XDG_DATA_HOME"));
    const QString appFolder = dataHome + QStringLiteral("/tramlo-feed");
    if (readOnlyFolder) {
        // Reading and entering stay allowed, but no entry can be created, so the app's folder
        // cannot be made. This has to follow childEnvironment(), which creates the data folder
        // itself.
        QVERIFY(QFile::setPermissions(dataHome, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    } else {
        // An empty file takes the name the folder needs, so creating the folder fails even though
        // its parent is writable.
        QFile blocker(appFolder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }

    const Run result = run({}, env);
    // Write permission is given back before the checks, because a failing check returns at once
    // and would leave the folder read-only.
    QFile::setPermissions(dataHome,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    // Any non-zero code will do here, but it must be a regular exit with one line of explanation,
    // not a crash.
    QVERIFY(result.exitCode != 0);
    QCOMPARE(result.out, QStringList());
    QCOMPARE(result.err.size(), 1);
    QVERIFY2(
        result.err.first().startsWith(QStringLiteral("tramlo-feed: cannot open the feed store")),
        qPrintable(result.err.first()));
    QVERIFY2(result.err.first().contains(appFolder), qPrintable(result.err.first()));
}

void AppProgramTest::storeInUseByAnotherProcessEndsWithOneLine()
{
    QTemporaryDir home;
    const QProcessEnvironment env = childEnvironment(home.path());
    const QString storePath = home.filePath(QStringLiteral("XDG_DATA_HOME/") + m_storeRelativePath);
    // This test process holds the store, as a first running instance would.
    tramlo::model::StoreOpenResult first = tramlo::model::Store::open(storePath);
    // `first` lives until the end of the test, so the store stays held for the child's whole run.
    // If opening had failed, the child could find the store free and the checks below would
    // mislead.
    QVERIFY2(first.store, qPrintable(first.error));

    const Run result = run({}, env);
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QStringList());
    QCOMPARE(result.err.size(), 1);
    // The opening words are shared with the other failures to open the store; the second part
    // tells this cause from them.
    QVERIFY2(
        result.err.first().startsWith(QStringLiteral("tramlo-feed: cannot open the feed store")) &&
            result.err.first().contains(QStringLiteral("in use by another running")),
        qPrintable(result.err.first()));
}

void AppProgramTest::endingSignalsQuitLikeTheMenu_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// The session ending, Ctrl+C or a closed terminal quit the event loop, so the store saves on the
// way out; the default action would end the process before anything pending was written.
void AppProgramTest::endingSignalsQuitLikeTheMenu()
{
    QFETCH(int, signalNumber);
    QTemporaryDir home;
    QProcessEnvironment env = childEnvironment(home.path());
    // Without this removal the child would quit by itself after painting, and a clean exit would
    // prove nothing about the signal.
    env.remove(QStringLiteral("TRAMLO_EXIT_AFTER_FIRST_PAINT"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(binary, {});
    QVERIFY(process.waitForStarted(30000));
    // Running once its store exists; the handlers are in place before the store is opened.
    const QString store = home.filePath(QStringLiteral("XDG_DATA_HOME/") + m_storeRelativePath);
    // Polls until the file appears, for at most 30 seconds. A signal sent earlier could arrive
    // before the handlers are installed and end the child by the default action.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(store), 30000);

    ::kill(pid_t(process.processId()), signalNumber);
    QVERIFY(process.waitForFinished(30000));
    // A process ended by the signal's default action is reported as CrashExit, so NormalExit with
    // code 0 shows that the child handled the signal and left in the regular way.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(linesOf(process.readAllStandardError()), QStringList());
}
