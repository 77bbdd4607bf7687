// Quit signals and terminal output in real processes: the signal ends one whatever its GUI thread
// is doing, and Qt's messages reach standard error as plain text.

#include "support/TestMain.h"

#include <QProcess>
#include <QTest>

#include <csignal>

class QuitSignalTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void quitSignalEndsTheProcess_data();
    void quitSignalEndsTheProcess();
    void messagesReachStandardErrorAsPlainText();
    void unknownArgumentIsEchoedAsPlainText();
};

namespace {

const QString child = QStringLiteral(TRAMLO_QUIT_SIGNAL_CHILD);
const QString app = QStringLiteral(TRAMLO_FEED_BINARY);

// Long enough for a loaded CI machine, short of the ctest timeout: a hang guard, not a target.
constexpr int hangGuardMilliseconds = 30000;

} // namespace

void QuitSignalTest::quitSignalEndsTheProcess_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("graceMilliseconds");
    QTest::addColumn<int>("closingMilliseconds");
    QTest::addColumn<int>("signals"); // how many SIGTERMs are sent, 200 ms apart
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("saved");     // the event loop returned and the save ran
    QTest::addColumn<QString>("stderr"); // the one line expected, as a part; empty: none

    const int forced = 128 + SIGTERM;
    QTest::newRow("free GUI thread: quits as from the menu")
        << QStringLiteral("free") << 5000 << 30000 << 1 << 0 << true << QString();
    QTest::newRow("busy shorter than the grace period: still saves")
        << QStringLiteral("busy") << 20000 << 30000 << 1 << 0 << true << QString();
    QTest::newRow("stuck GUI thread: ends after the grace period")
        << QStringLiteral("stuck") << 300 << 30000 << 1 << forced << false
        << QStringLiteral("the window did not respond in time after SIGTERM");
    QTest::newRow("stuck while closing: ends after the closing period")
        << QStringLiteral("stuck-closing") << 5000 << 300 << 1 << forced << false
        << QStringLiteral("the window did not finish closing in time after SIGTERM");
    // The grace period is longer than the hang guard: only the second signal can end it in time.
    QTest::newRow("stuck, asked twice: ends at once")
        << QStringLiteral("stuck") << 600000 << 600000 << 2 << forced << false
        << QStringLiteral("asked to quit a second time after SIGTERM");
}

void QuitSignalTest::quitSignalEndsTheProcess()
{
    QFETCH(QString, mode);
    QFETCH(int, graceMilliseconds);
    QFETCH(int, closingMilliseconds);
    QFETCH(int, signals);
    QFETCH(int, exitCode);
    QFETCH(bool, saved);
    QFETCH(QString, stderr);

    QProcess process;
    process.start(child,
                  {mode, QString::number(graceMilliseconds), QString::number(closingMilliseconds)});
    QVERIFY(process.waitForStarted(hangGuardMilliseconds));
    QVERIFY(process.waitForReadyRead(hangGuardMilliseconds));
    QCOMPARE(process.readLine(), QByteArray("ready\n"));
    if (mode == QLatin1String("stuck") || mode == QLatin1String("busy")) {
        QTest::qWait(100); // the GUI thread has gone into its work
    }

    for (int i = 0; i < signals; ++i) {
        if (i > 0) {
            QTest::qWait(200);
        }
        ::kill(pid_t(process.processId()), SIGTERM);
    }
    const bool finished = process.waitForFinished(hangGuardMilliseconds);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    QVERIFY2(finished, "the process did not end after the signal");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    QCOMPARE(process.readAllStandardOutput(), saved ? QByteArray("saved\n") : QByteArray());
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    if (stderr.isEmpty()) {
        QCOMPARE(errors, QString());
    } else {
        QCOMPARE(errors.count(u'\n'), 1);
        QVERIFY2(errors.startsWith(QStringLiteral("tramlo-feed: ") + stderr), qPrintable(errors));
    }
}

void QuitSignalTest::messagesReachStandardErrorAsPlainText()
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type}: %{message}"));
    process.setProcessEnvironment(env);
    process.start(child, {QStringLiteral("warn"), QStringLiteral("5000"), QStringLiteral("5000")});
    QVERIFY(process.waitForFinished(hangGuardMilliseconds));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()),
             QStringLiteral("warning: the server said \uFFFD]0;owned\uFFFD at "
                            "https://ann@example.org/feed\n"
                            "warning: two\n"
                            "lines\uFFFD\n"));
}

// The real program echoes what it was given; an escape in it must not reach the terminal.
void QuitSignalTest::unknownArgumentIsEchoedAsPlainText()
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(env);
    process.start(app, {QStringLiteral("--\x1b]0;owned\x07\u202Egnp.exe")});
    QVERIFY(process.waitForFinished(hangGuardMilliseconds));
    QCOMPARE(process.exitCode(), 2);
    QCOMPARE(
        QString::fromUtf8(process.readAllStandardError()),
        QStringLiteral("tramlo-feed: unknown argument \u201c--\uFFFD]0;owned\uFFFD\uFFFDgnp.exe"
                       "\u201d (try --help)\n"));
}

TRAMLO_TEST_MAIN(QuitSignalTest)

#include "QuitSignalTest.moc"
