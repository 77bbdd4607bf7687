// When feeds are refreshed by themselves: the due rule as a table, and the manager's timer
// following a new schedule at once (a shorter tick, "manually", one feed on its own interval).

#include "sync/RefreshSchedule.h"

#include "ManagerFixture.h"
#include "support/TestMain.h"

#include <QTest>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using tramlo::sync::RefreshSchedule;
using tramlo::test::ManagerFixture;
using tramlo::test::rss;

// Lets the data table carry Interval columns. An Interval is an optional duration, and an empty
// one means "manually".
Q_DECLARE_METATYPE(RefreshSchedule::Interval)

namespace {

// A schedule with no intervals of single feeds; every(std::nullopt) makes all feeds manual.
RefreshSchedule every(RefreshSchedule::Interval interval)
{
    RefreshSchedule schedule;
    schedule.defaultInterval = interval;
    return schedule;
}

} // namespace

class RefreshScheduleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dueAfterItsIntervalWithHalfATickOfSlack_data();
    void dueAfterItsIntervalWithHalfATickOfSlack();
    void tickIsTheShortestIntervalInUse();
    void newScheduleRestartsTheTimerAtOnce();
    void everyFeedManualStopsTheTimer();
    void aFeedOnItsOwnIntervalIsRefreshedAloneWhenTheRestIsManual();
};

// A feed is due once the time since its last attempt reaches its interval less half a tick. With a
// tick of 60 minutes that is 60 - 30 = 30, so 59 is due and 29 is not. With its own 15 minutes the
// tick is 15 and the limit 7.5, so 14 is due and 5 is not. An hourly feed beside a quarter-hourly
// one has 60 - 7.5 = 52.5, so 53 is due and 45 is not.
void RefreshScheduleTest::dueAfterItsIntervalWithHalfATickOfSlack_data()
{
    QTest::addColumn<RefreshSchedule::Interval>("defaultInterval");
    QTest::addColumn<RefreshSchedule::Interval>("ownInterval"); // of the feed; nullopt: none
    QTest::addColumn<bool>("hasOwn");
    QTest::addColumn<int>("minutesSinceLast"); // -1: never refreshed
    QTest::addColumn<bool>("due");

    const RefreshSchedule::Interval hour = 60min;
    const RefreshSchedule::Interval quarter = 15min;
    const RefreshSchedule::Interval manual;
    QTest::newRow("never refreshed") << hour << manual << false << -1 << true;
    QTest::newRow("a minute short of the hour (tick 60)") << hour << manual << false << 59 << true;
    QTest::newRow("half the hour") << hour << manual << false << 29 << false;
    // Manual wins over never refreshed: such a feed isn't fetched by itself even the first time.
    QTest::newRow("manual default, never refreshed") << manual << manual << false << -1 << false;
    QTest::newRow("manual default, a day later") << manual << manual << false << 1440 << false;
    QTest::newRow("own 15 minutes, 14 later") << hour << quarter << true << 14 << true;
    QTest::newRow("own 15 minutes, 5 later") << hour << quarter << true << 5 << false;
    // With a 15-minute tick, an hourly feed waits for the tick nearest its hour.
    QTest::newRow("hourly beside a quarter, 45 later") << hour << quarter << false << 45 << false;
    QTest::newRow("hourly beside a quarter, 53 later") << hour << quarter << false << 53 << true;
    // An empty interval of its own is not the same as having none: it keeps this feed manual
    // although the default is hourly. The hasOwn column tells the two apart.
    QTest::newRow("own manual, a day later") << hour << manual << true << 1440 << false;
}

void RefreshScheduleTest::dueAfterItsIntervalWithHalfATickOfSlack()
{
    QFETCH(RefreshSchedule::Interval, defaultInterval);
    QFETCH(RefreshSchedule::Interval, ownInterval);
    QFETCH(bool, hasOwn);
    QFETCH(int, minutesSinceLast);
    QFETCH(bool, due);

    // Taken once and handed to isDue, so the elapsed time is exactly the minutes in the row
    // however long the test takes.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    tramlo::model::Feed feed;
    feed.id = QUuid::createUuid();
    // For -1 the last attempt stays unset, which is how a feed that was never refreshed looks.
    if (minutesSinceLast >= 0) {
        feed.lastRefreshAttempt = now.addSecs(-60 * minutesSinceLast);
    }
    RefreshSchedule schedule;
    schedule.defaultInterval = defaultInterval;
    // Another feed every 15 minutes sets the tick in the "beside a quarter" rows.
    if (QByteArray(QTest::currentDataTag()).contains("beside")) {
        schedule.feedIntervals.insert(QUuid::createUuid(), 15min);
    }
    if (hasOwn) {
        schedule.feedIntervals.insert(feed.id, ownInterval);
    }
    QCOMPARE(schedule.isDue(feed, now), due);
}

// Only set intervals count towards the tick. 120 minutes and an empty interval leave it at 60, and
// 30 brings it down. With a manual default the 30 of the single feed still counts; once that is
// cleared nothing is left, and the tick is empty.
void RefreshScheduleTest::tickIsTheShortestIntervalInUse()
{
    RefreshSchedule schedule;
    schedule.defaultInterval = 60min;
    QCOMPARE(schedule.tick(), RefreshSchedule::Interval(60min));
    schedule.feedIntervals.insert(QUuid::createUuid(), 120min);
    schedule.feedIntervals.insert(QUuid::createUuid(), RefreshSchedule::Interval());
    QCOMPARE(schedule.tick(), RefreshSchedule::Interval(60min));
    schedule.feedIntervals.insert(QUuid::createUuid(), 30min);
    QCOMPARE(schedule.tick(), RefreshSchedule::Interval(30min));
    schedule.defaultInterval = std::nullopt;
    QCOMPARE(schedule.tick(), RefreshSchedule::Interval(30min));
    schedule.feedIntervals.clear();
    QCOMPARE(schedule.tick(), RefreshSchedule::Interval());
}

void RefreshScheduleTest::newScheduleRestartsTheTimerAtOnce()
{
    ManagerFixture f;
    f.manager->startUpdateTimer();
    QCOMPARE(f.manager->updateTimer()->interval(), 3600 * 1000);
    f.manager->setSchedule(every(15min));
    QVERIFY(f.manager->updateTimer()->isActive());
    QCOMPARE(f.manager->updateTimer()->interval(), 15 * 60 * 1000);
    // More than 14 of the 15 minutes remain, so the timer counts a full new interval from the
    // change and doesn't fire straight away.
    QVERIFY(f.manager->updateTimer()->remainingTime() > 14 * 60 * 1000);
}

void RefreshScheduleTest::everyFeedManualStopsTheTimer()
{
    ManagerFixture f;
    f.manager->startUpdateTimer();
    f.manager->setSchedule(every(std::nullopt));
    // The timer is stopped but still there, since updateTimer() is used through its pointer right
    // after.
    QVERIFY(!f.manager->updateTimer()->isActive());
    f.manager->startUpdateTimer(); // a showing of the window starts nothing either
    QVERIFY(!f.manager->updateTimer()->isActive());
    // An interval in the new schedule gets the timer going again without another
    // startUpdateTimer().
    f.manager->setSchedule(every(30min));
    QVERIFY(f.manager->updateTimer()->isActive());
    QCOMPARE(f.manager->updateTimer()->interval(), 30 * 60 * 1000);
}

void RefreshScheduleTest::aFeedOnItsOwnIntervalIsRefreshedAloneWhenTheRestIsManual()
{
    ManagerFixture f;
    f.server.route("/own.xml", {.body = rss("Own", {"O1"})});
    f.server.route("/manual.xml", {.body = rss("Manual", {"M1"})});
    const auto own = f.storeFeed(f.server.url("/own.xml"), u"Own"_s);
    const auto manual = f.storeFeed(f.server.url("/manual.xml"), u"Manual"_s);
    RefreshSchedule schedule;
    schedule.defaultInterval = std::nullopt;
    // The only set interval, so it is also the tick; the timer fires every 100 ms though the
    // default is manual.
    schedule.feedIntervals.insert(own->id, 100ms);
    f.manager->setSchedule(schedule);
    f.manager->startUpdateTimer();
    QTRY_VERIFY_WITH_TIMEOUT(f.server.hits("/own.xml") >= 2, 20000); // it keeps ticking
    // At least two downloads, yet one post: a repeated entry is matched to the stored post, not
    // added again.
    QCOMPARE(f.postTitles(own), QStringList{u"O1"_s});
    // This feed was never refreshed and the timer kept firing, but it is manual and must not be
    // requested at all.
    QCOMPARE(f.server.hits("/manual.xml"), 0);
    QVERIFY(f.postTitles(manual).isEmpty());
}

TRAMLO_TEST_MAIN(RefreshScheduleTest)

#include "RefreshScheduleTest.moc"
