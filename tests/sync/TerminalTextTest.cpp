// Text bound for a terminal: control characters, bidi overrides and passwords in addresses.

#include "sync/TerminalText.h"

#include "support/TestMain.h"

#include <QTest>

using tramlo::sync::addressForDisplay;
using tramlo::sync::terminalSafe;

class TerminalTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replacesWhatWouldDriveTheTerminal_data();
    void replacesWhatWouldDriveTheTerminal();
    void addressIsShownWithoutItsPassword_data();
    void addressIsShownWithoutItsPassword();
};

void TerminalTextTest::replacesWhatWouldDriveTheTerminal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const QString same = QStringLiteral("Error fetching feed: HTTP 404 Not Found");
    QTest::newRow("plain text") << same << same;
    QTest::newRow("tab kept") << QStringLiteral("a\tb") << QStringLiteral("a\tb");
    QTest::newRow("accents, CJK and emoji kept")
        << QStringLiteral("café 日本 \U0001F600") << QStringLiteral("café 日本 \U0001F600");
    QTest::newRow("window title escape (OSC ... BEL)")
        << QStringLiteral("503 \x1b]0;owned\x07 Busy")
        << QStringLiteral("503 \uFFFD]0;owned\uFFFD Busy");
    QTest::newRow("colour escape (CSI)")
        << QStringLiteral("\x1b[31mred\x1b[0m") << QStringLiteral("\uFFFD[31mred\uFFFD[0m");
    QTest::newRow("carriage return and line feed")
        << QStringLiteral("ok\rfake\nline") << QStringLiteral("ok\uFFFDfake\uFFFDline");
    QTest::newRow("NUL, DEL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b\x7f"))
                              << QStringLiteral("a\uFFFDb\uFFFD");
    QTest::newRow("C1 controls (8-bit CSI, NEL)")
        << QStringLiteral("a\u009b31mb\u0085c") << QStringLiteral("a\uFFFD31mb\uFFFDc");
    QTest::newRow("bidi overrides and isolates")
        << QStringLiteral("\u202Eexe.txt\u202C \u2066x\u2069 \u202Ay")
        << QStringLiteral("\uFFFDexe.txt\uFFFD \uFFFDx\uFFFD \uFFFDy");
    QTest::newRow("bidi marks are no override")
        << QStringLiteral("a\u200Fb") << QStringLiteral("a\u200Fb");

    QTest::newRow("password in an address")
        << QStringLiteral("Error: https://ann:s3cret@example.org/feed.xml timed out")
        << QStringLiteral("Error: https://ann@example.org/feed.xml timed out");
    QTest::newRow("password holding a raw @") << QStringLiteral("http://ann:p@ss@example.org/x")
                                              << QStringLiteral("http://ann@example.org/x");
    QTest::newRow("empty user, password only")
        << QStringLiteral("ftp://:secret@host") << QStringLiteral("ftp://@host");
    QTest::newRow("two addresses") << QStringLiteral("https://a:1@x.org and https://b:2@y.org/")
                                   << QStringLiteral("https://a@x.org and https://b@y.org/");
    QTest::newRow("port and an @ in the path are no password")
        << QStringLiteral("http://example.org:8080/a@b")
        << QStringLiteral("http://example.org:8080/a@b");
    QTest::newRow("user without password kept")
        << QStringLiteral("https://ann@example.org/") << QStringLiteral("https://ann@example.org/");
    QTest::newRow("mail address kept")
        << QStringLiteral("write to ann@example.org") << QStringLiteral("write to ann@example.org");
}

void TerminalTextTest::replacesWhatWouldDriveTheTerminal()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(terminalSafe(text), expected);
}

void TerminalTextTest::addressIsShownWithoutItsPassword_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("user and password")
        << QUrl(QStringLiteral("https://ann:s3cret@example.org/feed.xml"))
        << QStringLiteral("https://ann@example.org/feed.xml");
    QTest::newRow("password only") << QUrl(QStringLiteral("https://:s3cret@example.org/"))
                                   << QStringLiteral("https://example.org/");
    QTest::newRow("no user info") << QUrl(QStringLiteral("http://127.0.0.1:8080/a?b=c#d"))
                                  << QStringLiteral("http://127.0.0.1:8080/a?b=c#d");
    QTest::newRow("escaped controls stay escaped")
        << QUrl(QStringLiteral("https://example.org/%1B%5D0;x%07"))
        << QStringLiteral("https://example.org/%1B%5D0;x%07");
}

void TerminalTextTest::addressIsShownWithoutItsPassword()
{
    QFETCH(QUrl, url);
    QFETCH(QString, expected);
    QVERIFY(url.isValid());
    QCOMPARE(addressForDisplay(url), expected);
}

TRAMLO_TEST_MAIN(TerminalTextTest)

#include "TerminalTextTest.moc"
