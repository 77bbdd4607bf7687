// What the window shows of the store's state: unread dots and counts following every mark, the
// feeds' refresh outcomes in the sidebar and above the posts, and the store's own banner.

#include "OpenedURLs.h"
#include "support/TestMain.h"
#include "tst_window_support.h"

#include "model/ModelContext.h"
#include "sync/RSSManager.h"
#include "ui/BannerView.h"
#include "ui/ContentView.h"
#include "ui/FeedListModel.h"
#include "ui/FeedSidebar.h"
#include "ui/PostListModel.h"
#include "ui/PostListView.h"
#include "ui/PostRowView.h"
#include "ui/SidebarFoot.h"
#include "ui/Toolkit.h"

#include <QAction>
#include <QApplication>
#include <QCoroTask>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <functional>
#include <memory>

using namespace tramlo;
using namespace Qt::StringLiterals;
using tramlo::test::LoopbackHttpServer;
using tramlo::test::OpenedURLs;
using tramlo::test::WindowFixture;

namespace {

QAction* actionNamed(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (test::menuText(*action) == text) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

class WindowStateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void unreadCountsFollowEveryMark();
    void unreadCardsShowADotAndASemiboldTitle();
    void aRefreshKeepsWhatWasRead();
    void feedStatesInTheSidebar_data();
    void feedStatesInTheSidebar();
    void bannerAboveAFailedFeedsPostsTriesAgain();
    void savingFailuresShowUntilASaveWorks();
    void refreshAllByKeysAndButton_data();
    void refreshAllByKeysAndButton();
    void aFeedsRefreshShowsASpinnerAndTouchesOnlyIt();
    void aFirstStartWithNoFeedsLeavesTheFootEmpty();
    void theSpinnerTicksOnlyWhileTheListCanBeSeen();
    void theFootDrawsAQuickPassUpToItsLastStep();
    void aFeedRowRepaintsOnlyWhenWhatItShowsChanges();

private:
    // Feeds titled so, each at /<title>.xml with three posts, refreshed once by the window.
    void openWindow(const QStringList& titles);
    int unreadShown(const QString& title) const;
    ui::PostListView* select(const QString& title);
    model::FeedPtr feedTitled(const QString& title) const;

    std::unique_ptr<WindowFixture> m_fixture;
    std::unique_ptr<ui::ContentView> m_window;
};

void WindowStateTest::init()
{
    tramlo::test::failOnWindowWarnings();
    m_fixture = std::make_unique<WindowFixture>();
}

void WindowStateTest::cleanup()
{
    tramlo::test::closeAfterRefreshes(m_window.get());
    m_window.reset();
    m_fixture.reset();
}

void WindowStateTest::openWindow(const QStringList& titles)
{
    tramlo::test::openWindowOnFeeds(*m_fixture, m_window, titles);
}

model::FeedPtr WindowStateTest::feedTitled(const QString& title) const
{
    const auto* feeds = static_cast<ui::FeedListModel*>(m_window->sidebar()->model());
    for (int row = 0; row < feeds->rowCount(); ++row) {
        if (feeds->feedAt(row)->title == title) {
            return feeds->feedAt(row);
        }
    }
    return nullptr;
}

int WindowStateTest::unreadShown(const QString& title) const
{
    const auto* feeds = static_cast<ui::FeedListModel*>(m_window->sidebar()->model());
    const model::FeedPtr feed = feedTitled(title);
    return feed ? feeds->index(feeds->rowOf(feed->id))
                      .data(ui::FeedListModel::UnreadCountRole)
                      .toInt()
                : -1;
}

ui::PostListView* WindowStateTest::select(const QString& title)
{
    m_window->setSelectedFeed(feedTitled(title));
    return qobject_cast<ui::PostListView*>(m_window->detailView());
}

void WindowStateTest::unreadCountsFollowEveryMark()
{
    openWindow({u"Alpha"_s, u"Bravo"_s});
    QTRY_COMPARE(unreadShown(u"Alpha"_s), 3);
    QTRY_COMPARE(unreadShown(u"Bravo"_s), 3);
    QCOMPARE(m_window->windowTitle(), u"(6) Tramlo Feed"_s);

    ui::PostListView* posts = select(u"Alpha"_s);
    QVERIFY(posts);
    QTRY_VERIFY(posts->hasPosts());
    ui::PostCardList& cards = *posts->cardList();
    QTRY_VERIFY(cards.cardRect(posts->postModel()->index(2)).isValid());
    QCOMPARE(m_window->windowTitle(), u"(6) Alpha — Tramlo Feed"_s);

    // Return on a card opens its link and marks it read.
    OpenedURLs opened;
    m_window->activateWindow();
    cards.setFocus();
    cards.setCurrentIndex(posts->postModel()->index(0));
    QTest::keyClick(&cards, Qt::Key_Return);
    QCOMPARE(opened.urls.size(), 1);
    QVERIFY(posts->postModel()->post(0)->isRead);
    QTRY_COMPARE(unreadShown(u"Alpha"_s), 2);
    QCOMPARE(m_window->windowTitle(), u"(5) Alpha — Tramlo Feed"_s);
    QCOMPARE(cards.currentIndex().row(), 0); // the current card stays where it was

    // A click on another card, outside its link, marks that one read too.
    const QRect second = cards.cardRect(posts->postModel()->index(1));
    QTest::mouseClick(cards.viewport(), Qt::LeftButton, {}, second.topLeft() + QPoint(30, 8));
    QTRY_COMPARE(unreadShown(u"Alpha"_s), 1);
    QCOMPARE(opened.urls.size(), 1); // without opening it

    // The card's menu marks it unread again, and read.
    const model::PostPtr first = posts->postModel()->post(0);
    std::unique_ptr<QMenu> menu(cards.contextMenuFor(posts->postModel()->index(0)));
    QVERIFY(actionNamed(*menu, u"Mark as Unread"_s));
    QVERIFY(!actionNamed(*menu, u"Mark as Read"_s));
    actionNamed(*menu, u"Mark as Unread"_s)->trigger();
    QTRY_COMPARE(unreadShown(u"Alpha"_s), 2);
    QVERIFY(!first->isRead);
    menu.reset(cards.contextMenuFor(posts->postModel()->index(0)));
    QVERIFY(actionNamed(*menu, u"Mark as Read"_s));

    // Mark All as Read, by its keys: this feed only.
    QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    QTRY_COMPARE(unreadShown(u"Alpha"_s), 0);
    QCOMPARE(unreadShown(u"Bravo"_s), 3);
    QCOMPARE(m_window->windowTitle(), u"(3) Alpha — Tramlo Feed"_s);

    // And from the other feed's menu; with nothing unread the title has no count.
    menu.reset(m_window->feedMenu(feedTitled(u"Bravo"_s)));
    actionNamed(*menu, u"Mark All as Read"_s)->trigger();
    QTRY_COMPARE(unreadShown(u"Bravo"_s), 0);
    QCOMPARE(m_window->windowTitle(), u"Alpha — Tramlo Feed"_s);
    menu.reset(m_window->feedMenu(feedTitled(u"Bravo"_s)));
    QVERIFY(!actionNamed(*menu, u"Mark All as Read"_s)->isEnabled());

    // What was marked is what the store keeps.
    QVERIFY(m_fixture->context().save());
    QCOMPARE(m_fixture->context().unreadCounts().value(feedTitled(u"Alpha"_s)->id), 0);
}

void WindowStateTest::unreadCardsShowADotAndASemiboldTitle()
{
    const auto post = model::makePost(
        QUuid::createUuid(), u"A title"_s, u"https://example.com/a"_s, std::nullopt, u"Text"_s, 0);
    ui::PostRowView card(post);
    card.resize(400, card.heightForWidth(400));
    auto* dot = card.findChild<QWidget*>(u"unreadDot"_s);
    auto* title = card.findChild<ui::ElidedTextView*>(u"title"_s);
    QVERIFY(dot && title);
    QVERIFY(card.showsUnread());
    QVERIFY(!dot->isHidden());
    QCOMPARE(title->font().weight(), QFont::DemiBold);
    const QImage unread = card.grab(dot->geometry()).toImage();

    auto read = std::make_shared<model::Post>(*post);
    read->isRead = true;
    card.setPost(read);
    QVERIFY(!card.showsUnread());
    QVERIFY(dot->isHidden());
    QCOMPARE(title->font().weight(), QFont::Normal);
    // The dot's place keeps the title where it was, and holds no ink once read.
    QCOMPARE(title->x(), dot->geometry().right() + 1 + 8);
    QVERIFY(card.grab(dot->geometry()).toImage() != unread);
}

void WindowStateTest::aRefreshKeepsWhatWasRead()
{
    openWindow({u"Alpha"_s});
    ui::PostListView* posts = select(u"Alpha"_s);
    QTRY_VERIFY(posts->hasPosts());
    m_fixture->context().setRead(posts->postModel()->post(1), true);
    QTRY_COMPARE(unreadShown(u"Alpha"_s), 2);
    // The same document again, and one more entry: the read post stays read.
    m_fixture->server.route("/Alpha.xml", tramlo::test::feedResponse(u"Alpha"_s, 4));
    QCoro::waitFor(m_window->rssManager().refreshFeed(feedTitled(u"Alpha"_s)));
    QTRY_COMPARE(unreadShown(u"Alpha"_s), 3);
    QCOMPARE(m_window->windowTitle(), u"(3) Alpha — Tramlo Feed"_s);
}

void WindowStateTest::feedStatesInTheSidebar_data()
{
    QTest::addColumn<bool>("gone");
    QTest::addColumn<QString>("expectedLine");
    QTest::newRow("failed") << false << u"The server answered 500 Internal Server Error"_s;
    QTest::newRow("gone") << true << u"This feed has ended"_s;
}

void WindowStateTest::feedStatesInTheSidebar()
{
    QFETCH(bool, gone);
    QFETCH(QString, expectedLine);
    openWindow({u"Alpha"_s});
    const model::FeedPtr feed = feedTitled(u"Alpha"_s);
    const auto* feeds = static_cast<ui::FeedListModel*>(m_window->sidebar()->model());
    const QModelIndex row = feeds->index(feeds->rowOf(feed->id));
    QCOMPARE(row.data(ui::FeedListModel::StatusRole).toInt(), int(ui::FeedListModel::Fine));
    const QImage fine =
        m_window->sidebar()->viewport()->grab(m_window->sidebar()->visualRect(row)).toImage();

    m_fixture->context().update(feed, [gone](model::Feed& changed) {
        changed.lastRefreshSuccess = QDateTime::currentDateTimeUtc().addSecs(-3 * 3600 - 60);
        changed.lastRefreshError = u"The server answered 500 Internal Server Error"_s;
        changed.isGone = gone;
    });
    QTRY_COMPARE(row.data(ui::FeedListModel::StatusRole).toInt(),
                 int(gone ? ui::FeedListModel::Gone : ui::FeedListModel::Failed));
    const QStringList tooltip = row.data(Qt::ToolTipRole).toString().split(u'\n');
    QCOMPARE(tooltip.value(0), feed->url);
    QCOMPARE(tooltip.value(1), expectedLine);
    if (!gone) {
        QCOMPARE(tooltip.value(2), u"Last updated 3 hours ago"_s);
    }
    // The row looks different: a warning symbol, and dimmed once the feed has ended.
    QTRY_VERIFY(
        m_window->sidebar()->viewport()->grab(m_window->sidebar()->visualRect(row)).toImage() !=
        fine);
}

void WindowStateTest::bannerAboveAFailedFeedsPostsTriesAgain()
{
    openWindow({u"Alpha"_s});
    const model::FeedPtr feed = feedTitled(u"Alpha"_s);
    ui::PostListView* posts = select(u"Alpha"_s);
    QVERIFY(posts->statusBanner()->isHidden());
    m_fixture->context().update(feed, [](model::Feed& changed) {
        changed.lastRefreshSuccess = QDateTime::currentDateTimeUtc().addSecs(-2 * 86400);
        changed.lastRefreshError = u"The feed could not be read"_s;
    });
    QTRY_VERIFY(!posts->statusBanner()->isHidden());
    QCOMPARE(posts->statusBanner()->text(), u"The feed could not be read"_s);
    QCOMPARE(posts->statusBanner()->detail(), u"Last updated 2 days ago"_s);
    QCOMPARE(posts->statusBanner()->button()->text(), u"Try Again"_s);
    // Tab from the feeds reaches the banner, then the posts below it.
    m_window->activateWindow();
    QTRY_VERIFY(m_window->isActiveWindow());
    m_window->sidebar()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(m_window->sidebar(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), posts->statusBanner()->button());
    QTest::keyClick(posts->statusBanner()->button(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), posts->cardList());

    const int hits = m_fixture->server.hits("/Alpha.xml");
    QTest::mouseClick(posts->statusBanner()->button(), Qt::LeftButton);
    // Not the old error while the new try runs.
    QCOMPARE(posts->statusBanner()->text(), u"Trying again\u2026"_s);
    QVERIFY(posts->statusBanner()->button()->isHidden());
    QTRY_COMPARE(m_fixture->server.hits("/Alpha.xml"), hits + 1);
    // The refresh worked: the banner goes.
    QTRY_VERIFY(posts->statusBanner()->isHidden());
}

void WindowStateTest::savingFailuresShowUntilASaveWorks()
{
    openWindow({});
    QVERIFY(!m_window->storeBanner() || m_window->storeBanner()->isHidden());
    Q_EMIT m_fixture->context().saveFailed(u"the disk is full"_s);
    ui::BannerView* banner = m_window->storeBanner();
    QVERIFY(banner && !banner->isHidden());
    QCOMPARE(banner->text(), u"Changes can't be saved: the disk is full."_s);
    Q_EMIT m_fixture->context().saveFailed(u"the disk is full"_s); // a retry fails again
    QVERIFY(!banner->isHidden());
    Q_EMIT m_fixture->context().saveRecovered();
    QVERIFY(banner->isHidden());
}

void WindowStateTest::refreshAllByKeysAndButton_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("F5") << u"F5"_s;
    QTest::newRow("Ctrl+R") << u"Ctrl+R"_s;
    QTest::newRow("toolbar") << u"toolbar"_s;
}

void WindowStateTest::refreshAllByKeysAndButton()
{
    QFETCH(QString, how);
    openWindow({u"Alpha"_s, u"Bravo"_s});
    ui::SidebarFoot* foot = m_window->sidebarFoot();
    QTRY_VERIFY(foot->text().startsWith(u"Updated "_s));
    QCOMPARE(foot->text(), u"Updated just now"_s);
    QVERIFY(foot->progressBar()->isHidden());

    // Slow answers, so the pass can be seen under way.
    for (const QString& title : {u"Alpha"_s, u"Bravo"_s}) {
        auto response = tramlo::test::feedResponse(title, 3);
        response.delay = std::chrono::milliseconds(300);
        m_fixture->server.route('/' + title.toUtf8() + ".xml", response);
    }
    const int hits = m_fixture->server.totalHits();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    if (how == u"toolbar"_s) {
        QWidget* button =
            m_window->findChild<QToolBar*>()->widgetForAction(m_window->refreshAllAction());
        QCOMPARE(button->accessibleName(), u"Refresh All"_s);
        QTest::mouseClick(button, Qt::LeftButton);
    } else {
        QTest::keySequence(m_window.get(), QKeySequence(how));
    }
    QTRY_VERIFY(foot->text().startsWith(u"Updating "_s));
    QVERIFY(foot->text().endsWith(u" of 2…"_s));
    QVERIFY(!foot->progressBar()->isHidden());
    QTRY_COMPARE(m_fixture->server.totalHits(), hits + 2);
    QTRY_COMPARE_WITH_TIMEOUT(foot->text(), u"Updated just now"_s, 10000);
    QVERIFY(foot->progressBar()->isHidden());
}

void WindowStateTest::aFeedsRefreshShowsASpinnerAndTouchesOnlyIt()
{
    openWindow({u"Alpha"_s, u"Bravo"_s});
    auto response = tramlo::test::feedResponse(u"Bravo"_s, 3);
    response.delay = std::chrono::milliseconds(400);
    m_fixture->server.route("/Bravo.xml", response);
    const int alphaHits = m_fixture->server.hits("/Alpha.xml");
    const int bravoHits = m_fixture->server.hits("/Bravo.xml");
    const auto* feeds = static_cast<ui::FeedListModel*>(m_window->sidebar()->model());
    const model::FeedPtr bravo = feedTitled(u"Bravo"_s);
    const QModelIndex row = feeds->index(feeds->rowOf(bravo->id));

    ui::SidebarFoot* foot = m_window->sidebarFoot();
    foot->showLastUpdate(QDateTime::currentDateTimeUtc().addDays(-2));
    QCOMPARE(foot->text(), u"Updated 2 days ago"_s);

    std::unique_ptr<QMenu> menu(m_window->feedMenu(bravo));
    QCOMPARE(test::menuText(*menu->actions().first()), u"Refresh"_s);
    menu->actions().first()->trigger();
    QTRY_COMPARE(row.data(ui::FeedListModel::StatusRole).toInt(),
                 int(ui::FeedListModel::Refreshing));
    QVERIFY(m_window->sidebar()->isSpinning());
    QTRY_COMPARE_WITH_TIMEOUT(
        row.data(ui::FeedListModel::StatusRole).toInt(), int(ui::FeedListModel::Fine), 10000);
    QVERIFY(!m_window->sidebar()->isSpinning());
    QCOMPARE(m_fixture->server.hits("/Bravo.xml"), bravoHits + 1);
    QCOMPARE(m_fixture->server.hits("/Alpha.xml"), alphaHits);
    QCOMPARE(foot->text(), u"Updated just now"_s); // a feed refreshed alone is an update too
}

void WindowStateTest::aFirstStartWithNoFeedsLeavesTheFootEmpty()
{
    openWindow({});
    QSignalSpy passes(&m_window->rssManager(), &sync::RSSManager::refreshPassFinished);
    m_window->refreshAllAction()->trigger();
    QVERIFY(passes.count() > 0 || passes.wait(10000));
    QCOMPARE(m_window->sidebarFoot()->text(), QString());
}

void WindowStateTest::theSpinnerTicksOnlyWhileTheListCanBeSeen()
{
    openWindow({u"Alpha"_s, u"Bravo"_s});
    auto response = tramlo::test::feedResponse(u"Bravo"_s, 3);
    response.held = true; // under way until released
    m_fixture->server.route("/Bravo.xml", response);
    ui::FeedSidebar* sidebar = m_window->sidebar();
    const auto ticking = [sidebar] {
        const auto timers = sidebar->findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
        return std::any_of(
            timers.begin(), timers.end(), [](const QTimer* timer) { return timer->isActive(); });
    };
    QVERIFY(!ticking()); // idle: nothing runs

    m_window->rssManager().refreshFeedNow(feedTitled(u"Bravo"_s));
    QTRY_COMPARE(m_fixture->server.heldCount("/Bravo.xml"), 1);
    QVERIFY(sidebar->isSpinning());
    QVERIFY(ticking());
    m_window->hide();
    QVERIFY(sidebar->isSpinning()); // still under way ...
    QVERIFY(!ticking());            // ... but nothing is drawn for nobody
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QVERIFY(ticking());

    // Answer at once from now on: a request the network layer sends again (a keep-alive
    // connection the server closed, on a loaded machine) must not park once more.
    m_fixture->server.route("/Bravo.xml", tramlo::test::feedResponse(u"Bravo"_s, 3));
    m_fixture->server.release("/Bravo.xml");
    QTRY_VERIFY_WITH_TIMEOUT(!sidebar->isSpinning(), 10000);
    QVERIFY(!ticking());
}

void WindowStateTest::theFootDrawsAQuickPassUpToItsLastStep()
{
    ui::SidebarFoot foot;
    foot.showLastUpdate(QDateTime::currentDateTimeUtc());
    foot.resize(240, foot.sizeHint().height());
    foot.show();
    const int idleHeight = foot.sizeHint().height();
    foot.showProgress(0, 200);
    QCOMPARE(foot.text(), u"Updating 0 of 200…"_s); // a pass shows at once
    QVERIFY(!foot.progressBar()->isHidden());
    // The bar takes no height of its own: the list above keeps its size, and its layout.
    QCOMPARE(foot.sizeHint().height(), idleHeight);
    QVERIFY(foot.rect().contains(foot.progressBar()->geometry()));
    QVERIFY(!foot.progressBar()->geometry().intersects(foot.findChild<QLabel*>()->geometry()));
    // Steps told faster than they are drawn: the last one told is drawn.
    for (int finished = 1; finished <= 150; ++finished) {
        foot.showProgress(finished, 200);
    }
    QTRY_COMPARE(foot.text(), u"Updating 150 of 200…"_s);
    QCOMPARE(foot.progressBar()->value(), 150);
    QCOMPARE(foot.progressBar()->maximum(), 200);

    foot.showLastUpdate(QDateTime::currentDateTimeUtc());
    QCOMPARE(foot.text(), u"Updated just now"_s);
    QVERIFY(foot.progressBar()->isHidden());
    foot.showProgress(0, 3); // the next pass shows at once too
    QCOMPARE(foot.text(), u"Updating 0 of 3…"_s);
    QCOMPARE(foot.progressBar()->maximum(), 3);
}

void WindowStateTest::aFeedRowRepaintsOnlyWhenWhatItShowsChanges()
{
    openWindow({u"Alpha"_s, u"Bravo"_s});
    const model::FeedPtr feed = feedTitled(u"Alpha"_s);
    auto* feeds = static_cast<ui::FeedListModel*>(m_window->sidebar()->model());
    model::ModelContext& context = m_fixture->context();
    QSignalSpy announced(&context, &model::ModelContext::feedsChanged);
    QSignalSpy rowsChanged(feeds, &QAbstractItemModel::dataChanged);
    const QDateTime now = QDateTime::currentDateTimeUtc();

    struct Step
    {
        const char* what;
        std::function<void(model::Feed&)> change;
        bool repaints;
        bool alongsideANewFeed = false;
    };

    const std::vector<Step> steps{
        {"a refresh's times and validators",
         [&](model::Feed& changed) {
             changed.lastRefreshAttempt = now;
             changed.lastRefreshSuccess = now;
             changed.httpETag = u"\"2\""_s;
         },
         false},
        {"a failure",
         [&](model::Feed& changed) {
             changed.lastRefreshAttempt = now.addSecs(1);
             changed.lastRefreshError = u"The server answered 500 Internal Server Error"_s;
         },
         true},
        {"the same failure again",
         [&](model::Feed& changed) { changed.lastRefreshAttempt = now.addSecs(2); },
         false},
        {"the last success a failing feed's tooltip names",
         [&](model::Feed& changed) { changed.lastRefreshSuccess = now.addSecs(-60); },
         true},
        {"a success",
         [&](model::Feed& changed) {
             changed.lastRefreshError.reset();
             changed.lastRefreshSuccess = now.addSecs(3);
         },
         true},
        {"the address", [&](model::Feed& changed) { changed.url += u"?moved"_s; }, true},
        {"a failure announced with a new feed",
         [&](model::Feed& changed) {
             changed.lastRefreshError = u"The server answered 404 Not Found"_s;
         },
         true,
         true},
    };
    for (const Step& step : steps) {
        announced.clear();
        rowsChanged.clear();
        context.update(feed, step.change);
        if (step.alongsideANewFeed) { // the list follows the insertion first
            context.insert(model::makeFeed(u"https://c.example/feed"_s, u"Charlie"_s));
        }
        QVERIFY2(announced.wait(5000), step.what);
        const int row = feeds->rowOf(feed->id);
        const bool repainted =
            std::any_of(rowsChanged.begin(), rowsChanged.end(), [&](const auto& args) {
                const auto from = args.at(0).template value<QModelIndex>();
                const auto to = args.at(1).template value<QModelIndex>();
                // A record's change names no role; a count or a spinner names its own.
                const auto roles = args.at(2).template value<QList<int>>();
                return roles.isEmpty() && from.row() <= row && row <= to.row();
            });
        QVERIFY2(repainted == step.repaints, step.what);
    }
    QCOMPARE(feeds->index(feeds->rowOf(feed->id)).data(ui::FeedListModel::URLRole).toString(),
             feed->url);
}

TRAMLO_TEST_MAIN(WindowStateTest)

#include "tst_window_state.moc"
