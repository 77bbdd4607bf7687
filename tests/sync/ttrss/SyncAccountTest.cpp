// The sync account: `tramlo-feed --sign-in` and `--sign-out` run as a person runs them, against
// the real server, with a private Secret Service (with-keyring.sh) and without one.

#include "sync/SyncAccount.h"

#include "TTRSSServer.h"
#include "support/TestMain.h"

#include <QCoroTask>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace tramlo::sync;
using tramlo::test::TTRSSServer;

namespace {

// What one run of the program left behind. The exit code stays -1 unless the process ended by
// itself, so a crash can't pass for an expected code.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program to its end with `input` as its standard input. The default environment is read
// at each call, so it includes what main() has isolated, and the child works on the test's private
// folders.
Run runApp(const QStringList& arguments,
           const QByteArray& input,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TRAMLO_FEED_BINARY), arguments);
    process.write(input);
    // Tells the program that no more input comes. Without it, a run given no password would wait
    // for one until the timeout.
    process.closeWriteChannel();
    // A run that hangs is killed after a minute. The second wait collects the dead process, whose
    // exit status is then a crash, giving -1.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    // Both texts are trimmed, so the expected strings need no final newline.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(process.readAllStandardError()).trimmed()};
}

// Every file under the test's private data, config and cache folders that holds `secret`.
QStringList filesHolding(const QString& secret)
{
    QStringList found;
    for (const auto location : {QStandardPaths::GenericDataLocation,
                                QStandardPaths::GenericConfigLocation,
                                QStandardPaths::GenericCacheLocation}) {
        QDirIterator files(
            QStandardPaths::writableLocation(location), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            // Searches the raw bytes for the UTF-8 form of the secret, so the kind of file doesn't
            // matter. Files that can't be opened are passed over.
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret.toUtf8())) {
                found << file.fileName();
            }
        }
    }
    return found;
}

} // namespace

// The program does the work in processes of its own; this process then looks at what they left,
// through savedAccount(), readPassword() and the files on disk. The saved account outlives a run,
// so each test relies on the sign-out in cleanup().
class SyncAccountTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and before each data row, not just once.
    void init();
    void cleanup();
    void signInChecksThePassword_data();
    void signInChecksThePassword();
    void passwordLivesInTheSecretServiceOnly();
    void withoutSecretServiceThePasswordIsKeptNowhere();
    void syncPrintsItsSummaryOrHandsItToTheRunningApp();
    void signInNeedsAnAddressAndAUser_data();
    void signInNeedsAnAddressAndAUser();

private:
    TTRSSServer m_server;
};

void SyncAccountTest::init()
{
    TRAMLO_REQUIRE_TTRSS(m_server);
}

void SyncAccountTest::cleanup()
{
    // Also runs after a failed test or row, so the next one starts signed out. The result is
    // ignored, since many tests leave no account to sign out of.
    runApp({QStringLiteral("--sign-out")}, {});
}

void SyncAccountTest::signInChecksThePassword_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("isAPIOn");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // QtTest builds the rows before it calls init(), so they take the address and password from a
    // server object of their own.
    const TTRSSServer server;
    const QByteArray password = server.password.toUtf8();
    QTest::newRow("right password, one line")
        << server.url << password + '\n'
        << true << 0 << QStringLiteral("Signed in to %1 as %2.").arg(server.url, server.user)
        << QString();
    // The carriage return must not become part of the password, and the second line must be
    // ignored; either mistake would make the server refuse it.
    QTest::newRow("right password, CRLF, no more lines read")
        << server.url << password + "\r\nsecond line\n"
        << true << 0 << QStringLiteral("Signed in to %1 as %2.").arg(server.url, server.user)
        << QString();
    QTest::newRow("wrong password") << server.url << QByteArray("guess\n") << true << 1 << QString()
                                    << QStringLiteral("tramlo-feed: Wrong user name or password.");
    // Standard input is closed with nothing written. The message differs from that of a wrong
    // password, which shows that the program noticed it itself.
    QTest::newRow("no password at all") << server.url << QByteArray() << true << 1 << QString()
                                        << QStringLiteral("tramlo-feed: no password was given");
    QTest::newRow("API turned off")
        << server.url << password + '\n'
        << false << 1 << QString()
        << QStringLiteral("tramlo-feed: The server doesn't allow apps to connect: turn on its API "
                          "in its preferences.");
    // The web server answers, but there is no API below this path, so the login request gets a
    // 404.
    QTest::newRow("not a tt-rss server")
        << server.url + u"/images"_qs << password + '\n'
        << true << 1 << QString()
        << QStringLiteral("tramlo-feed: The sync server answered HTTP 404 to \"login\".");
}

void SyncAccountTest::signInChecksThePassword()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, input);
    QFETCH(bool, isAPIOn);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // The switch belongs to the server, not to this run, so it is off only while the program runs.
    if (!isAPIOn) {
        m_server.run({QStringLiteral("api-access"), QStringLiteral("off")});
    }
    const Run run = runApp(
        {QStringLiteral("--sign-in"), address, QStringLiteral("--user"), m_server.user}, input);
    // Turned on again before the checks: a failed QCOMPARE returns at once and would leave the API
    // off for the rows and tests that follow.
    if (!isAPIOn) {
        m_server.run({QStringLiteral("api-access"), QStringLiteral("on")});
    }
    // Compared first, so that a failure shows what the program complained about and not just a
    // different exit code.
    QCOMPARE(run.err, err);
    QCOMPARE(run.out, out);
    QCOMPARE(run.exitCode, exitCode);
    // Only a sign-in that worked keeps the account.
    QCOMPARE(savedAccount().has_value(), exitCode == 0);
}

void SyncAccountTest::passwordLivesInTheSecretServiceOnly()
{
    const Run signIn =
        runApp({QStringLiteral("--sign-in"), m_server.url, QStringLiteral("--user"), m_server.user},
               m_server.password.toUtf8() + '\n');
    QCOMPARE(signIn.exitCode, 0);
    QCOMPARE(signIn.err, QString()); // the Secret Service took it: no warning

    // Read through the settings, not from the program's output. Kept in a variable because the
    // password is looked up once more after the account itself is gone.
    const std::optional<SavedAccount> account = savedAccount();
    QVERIFY(account);
    QCOMPARE(account->address, m_server.url);
    QCOMPARE(account->user, m_server.user);
    // Read back in this process, which never saw it: it can only come from the Secret Service.
    const PasswordResult stored = QCoro::waitFor(readPassword(*account));
    QVERIFY(stored.isFound);
    QCOMPARE(stored.password, m_server.password);
    // Searched while still signed in, when a copy written to disk would still be there.
    QCOMPARE(filesHolding(m_server.password), QStringList());

    const Run signOut = runApp({QStringLiteral("--sign-out")}, {});
    QCOMPARE(signOut.exitCode, 0);
    QCOMPARE(signOut.out, QStringLiteral("Signed out of %1.").arg(m_server.url));
    QVERIFY(!savedAccount());
    // Signing out has to remove the password as well as the account: asking with the old account
    // data finds nothing.
    QVERIFY(!QCoro::waitFor(readPassword(*account)).isFound);
}

void SyncAccountTest::withoutSecretServiceThePasswordIsKeptNowhere()
{
    // Only the child gets this environment. The test's own process keeps its bus, so the last
    // check below asks a Secret Service that works.
    QProcessEnvironment noBus = QProcessEnvironment::systemEnvironment();
    // A socket path that doesn't exist, so connecting to the session bus fails.
    noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=/nonexistent/tramlo-test-bus"));
    noBus.remove(QStringLiteral("DISPLAY"));
    const Run run =
        runApp({QStringLiteral("--sign-in"), m_server.url, QStringLiteral("--user"), m_server.user},
               m_server.password.toUtf8() + '\n',
               noBus);
    // Still a success: the server accepted the password, and the failure to keep it is only a
    // warning on standard error.
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.startsWith(u"tramlo-feed: No Secret Service is running"), qPrintable(run.err));
    QVERIFY2(run.err.contains(u"the password was not kept"), qPrintable(run.err));
    QCOMPARE(run.out, QStringLiteral("Signed in to %1 as %2.").arg(m_server.url, m_server.user));
    QCOMPARE(filesHolding(m_server.password), QStringList());
    // The address and user are kept even so; only the password is missing.
    const std::optional<SavedAccount> account = savedAccount();
    QVERIFY(account);
    QVERIFY(!QCoro::waitFor(readPassword(*account)).isFound);
}

void SyncAccountTest::syncPrintsItsSummaryOrHandsItToTheRunningApp()
{
    // Counts on cleanup() having signed out after the test before.
    const Run notSignedIn = runApp({QStringLiteral("--sync")}, {});
    QCOMPARE(notSignedIn.exitCode, 1);
    QCOMPARE(notSignedIn.err,
             QStringLiteral("tramlo-feed: not signed in to a sync server (see --sign-in)"));

    QCOMPARE(
        runApp({QStringLiteral("--sign-in"), m_server.url, QStringLiteral("--user"), m_server.user},
               m_server.password.toUtf8() + '\n')
            .exitCode,
        0);
    // No password is passed in this time: the program has to find the one stored by the sign-in
    // above.
    const Run synced = runApp({QStringLiteral("--sync")}, {});
    QCOMPARE(synced.err, QString());
    QCOMPARE(synced.exitCode, 0);
    // The counts depend on what the server holds, so only the form is checked. The optional
    // endings allow both "1 feed" and "2 feeds", and the anchors rule out any further text.
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^Synced \\d+ feeds?: \\d+ new posts?, \\d+ changes? sent\\.$"))
                 .match(synced.out)
                 .hasMatch(),
             qPrintable(synced.out));

    // With the app running, it syncs.
    QProcess app;
    app.start(QStringLiteral(TRAMLO_FEED_BINARY), {});
    QVERIFY(app.waitForStarted());
    const QString socket = qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/tramlo-feed.socket"_qs;
    // A started process isn't yet one that can take a request; the socket file appearing is the
    // sign to go on. If it never appears, the test ends here and QProcess's destructor kills the
    // app.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 30000);
    const Run handed = runApp({QStringLiteral("--sync")}, {});
    // Stopped before the checks, so that a failed one doesn't return with the app still running.
    app.terminate();
    app.waitForFinished();
    QCOMPARE(handed.err, QString());
    QCOMPARE(handed.out, QStringLiteral("Handed the sync to the running Tramlo Feed."));
    QCOMPARE(handed.exitCode, 0);
}

void SyncAccountTest::signInNeedsAnAddressAndAUser_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");

    // A missing argument gives 2, as wrong usage; an address that is given but can't be used gives
    // 1.
    QTest::newRow("no user") << QStringList{u"--sign-in"_qs, u"http://127.0.0.1/"_qs} << 2;
    // Here "ann" is the value of --user, so no address is left over.
    QTest::newRow("no address") << QStringList{u"--sign-in"_qs, u"--user"_qs, u"ann"_qs} << 2;
    QTest::newRow("not a web address")
        << QStringList{u"--sign-in"_qs, u"ftp://127.0.0.1/"_qs, u"--user"_qs, u"ann"_qs} << 1;
}

void SyncAccountTest::signInNeedsAnAddressAndAUser()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    // A password is supplied, so its absence can't be the reason for the refusal.
    const Run run = runApp(arguments, "secret\n");
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY(run.err.startsWith(u"tramlo-feed: "));
    QVERIFY(!savedAccount());
}

int main(int argc, char** argv)
{
    // Before QApplication, so that Qt and every program started later see the private folders.
    tramlo::test::isolateEnvironment();
    QApplication app(argc, argv);
    // The app's own names, so that this process reads the account the app's runs wrote.
    QApplication::setOrganizationName(QString());
    QApplication::setApplicationName(QStringLiteral("tramlo-feed"));
    SyncAccountTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SyncAccountTest.moc"
