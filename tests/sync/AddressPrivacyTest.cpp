// A password written into a feed's address is used to fetch it but never shown or printed.

#include "ManagerFixture.h"
#include "support/StdoutCapture.h"
#include "support/TestMain.h"

#include "sync/TerminalText.h"

#include <QCoroTask>
#include <QTest>

using tramlo::test::ManagerFixture;
using tramlo::test::StdoutCapture;

// Adds feeds through the fixture's manager from loopback addresses that carry a user name and
// password, then looks at where the password turns up. One test reads the title given to a feed
// that has none, the other captures standard output during a refresh that fails. Both also require
// the user name to be visible, so the password can't be missing merely because the address was
// left out.
class AddressPrivacyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void untitledFeedIsNamedWithoutThePassword();
    void errorLinesLeaveThePasswordOut();
};

namespace {

QUrl withPassword(QUrl url)
{
    url.setUserName(QStringLiteral("ann"));
    url.setPassword(QStringLiteral("s3cret"));
    return url;
}

} // namespace

void AddressPrivacyTest::untitledFeedIsNamedWithoutThePassword()
{
    ManagerFixture f;
    // Only the item has a title, not the channel, so the feed's name has to come from its address.
    f.server.route("/untitled.xml",
                   {.body = "<rss version=\"2.0\"><channel><item><title>One</title></item>"
                            "</channel></rss>"});
    const QUrl address = withPassword(f.server.url("/untitled.xml"));

    const tramlo::sync::AddFeedResult result =
        QCoro::waitFor(f.manager->addFeed(address.toString()));
    QVERIFY2(result.succeeded(), qPrintable(result.errorMessage));
    QVERIFY(result.feed->url.contains(QStringLiteral("s3cret"))); // still what is fetched
    QCOMPARE(result.feed->title, tramlo::sync::addressForDisplay(address));
    QVERIFY(!result.feed->title.contains(QStringLiteral("s3cret")));
    QVERIFY(result.feed->title.contains(QStringLiteral("ann@127.0.0.1")));
}

void AddressPrivacyTest::errorLinesLeaveThePasswordOut()
{
    ManagerFixture f;
    f.server.route("/feed.xml", {.body = tramlo::test::rss("Harbour", {"One"})});
    const tramlo::sync::AddFeedResult result =
        QCoro::waitFor(f.manager->addFeed(withPassword(f.server.url("/feed.xml")).toString()));
    QVERIFY2(result.succeeded(), qPrintable(result.errorMessage));

    // The feed turns into a page: the line names its address.
    f.server.route("/feed.xml", {.body = "<html><body>Sign in</body></html>"});
    // Started after addFeed(), so only what the refresh prints is captured.
    StdoutCapture capture;
    QCoro::waitFor(f.manager->refreshFeed(result.feed));
    // text() puts the real stdout back before the checks, so their failure messages don't go into
    // the capture file.
    const QString printed = capture.text();
    QVERIFY2(printed.contains(QStringLiteral("ann@127.0.0.1")), qPrintable(printed));
    QVERIFY2(!printed.contains(QStringLiteral("s3cret")), qPrintable(printed));
}

TRAMLO_TEST_MAIN(AddressPrivacyTest)

#include "AddressPrivacyTest.moc"
