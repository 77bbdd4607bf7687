// The views above the feeds, stars, Next Unread, folders and renaming, as a person uses them in
// the window: their lists and counts as posts are read, starred and removed.

#include "support/TestMain.h"
#include "tst_window_support.h"

#include "model/ModelContext.h"
#include "sync/RSSManager.h"
#include "ui/ContentView.h"
#include "ui/FeedListModel.h"
#include "ui/FeedSidebar.h"
#include "ui/PostCardList.h"
#include "ui/PostListModel.h"
#include "ui/PostListView.h"
#include "ui/PostRowView.h"
#include "ui/ViewListModel.h"

#include <QAction>
#include <QCoroTask>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace tramlo;
using namespace Qt::StringLiterals;
using tramlo::test::WindowFixture;

namespace {

QAction* actionNamed(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == text || test::menuText(*action) == text) {
            return action;
        }
        if (action->menu()) {
            if (QAction* inner = actionNamed(*action->menu(), text)) {
                return inner;
            }
        }
    }
    return nullptr;
}

QStringList titlesShown(const ui::PostListView& view)
{
    QStringList titles;
    for (int row = 0; row < view.postModel()->rowCount(); ++row) {
        titles << view.postModel()->post(row)->title;
    }
    return titles;
}

} // namespace

class TriageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void viewsListUnreadAndStarredPostsWithTheirCounts();
    void markAllReadOnAllUnreadAsksNothingAndCanBeUndone();
    void nextUnreadGoesOnToTheNextFeedInSidebarOrder();
    void renamedFeedKeepsItsTitleThroughARefresh();
    void foldersHoldFeedsCountTheirUnreadAndCloseRemembered();
    void deletingAFeedCountsItsStarredPosts();
    void starredCountFollowsEachFeedsChanges();
    void theViewsAndTheFeedsAreOneListToTheKeyboard();
    void longListsActOnPostsBeyondTheirFirstPage_data();
    void longListsActOnPostsBeyondTheirFirstPage();

private:
    // Feeds titled so, each at /<title>.xml with `items` posts, refreshed once by the window.
    void openWindow(const QStringList& titles, int items = 3);
    model::FeedPtr feedTitled(const QString& title) const;
    ui::PostListView* shown() const;
    ui::FeedListModel* feeds() const;
    const ui::ViewListModel* views() const;
    // Answers the open name question with `text`.
    void answerName(const QString& text);

    std::unique_ptr<WindowFixture> m_fixture;
    std::unique_ptr<ui::ContentView> m_window;
};

void TriageTest::init()
{
    tramlo::test::failOnWindowWarnings();
    m_fixture = std::make_unique<WindowFixture>();
}

void TriageTest::cleanup()
{
    tramlo::test::closeAfterRefreshes(m_window.get());
    m_window.reset();
    m_fixture.reset();
}

void TriageTest::openWindow(const QStringList& titles, int items)
{
    tramlo::test::openWindowOnFeeds(*m_fixture, m_window, titles, items);
}

model::FeedPtr TriageTest::feedTitled(const QString& title) const
{
    for (const model::FeedPtr& feed : m_fixture->context().fetchFeeds()) {
        if (feed->title == title) {
            return feed;
        }
    }
    return nullptr;
}

ui::PostListView* TriageTest::shown() const
{
    return qobject_cast<ui::PostListView*>(m_window->detailView());
}

ui::FeedListModel* TriageTest::feeds() const
{
    return static_cast<ui::FeedListModel*>(m_window->sidebar()->model());
}

const ui::ViewListModel* TriageTest::views() const
{
    return static_cast<const ui::ViewListModel*>(m_window->viewList()->model());
}

void TriageTest::answerName(const QString& text)
{
    auto* question = qobject_cast<QInputDialog*>(m_window->nameQuestion());
    QVERIFY(question);
    QTRY_VERIFY(question->isVisible());
    question->setTextValue(text);
    question->accept();
}

void TriageTest::viewsListUnreadAndStarredPostsWithTheirCounts()
{
    openWindow({u"Alpha"_s, u"Bravo"_s});
    QTRY_COMPARE(views()->unreadCount(), 6);
    QCOMPARE(views()->starredCount(), 0);

    m_window->selectAllUnread();
    ui::PostListView* unread = shown();
    QVERIFY(unread);
    QCOMPARE(unread->postModel()->rowCount(), 6);
    // Each card names its feed.
    const model::PostPtr first = unread->postModel()->post(0);
    QCOMPARE(unread->postModel()->feedTitle(*first), first->title.section(u' ', 0, 0));
    QCOMPARE(m_window->windowTitle(), u"(6) All Unread \u2014 Tramlo Feed"_s);

    // Read here: counted at once, but the card stays while the view is shown.
    ui::PostCardList& cards = *unread->cardList();
    cards.setFocus();
    cards.setCurrentIndex(unread->postModel()->index(1));
    const model::PostPtr read = unread->postModel()->post(1);
    m_fixture->context().setRead(read, true);
    QTRY_COMPARE(views()->unreadCount(), 5);
    QCOMPARE(unread->postModel()->rowCount(), 6);

    // S stars the current card, which shows a star.
    QTest::keyClick(&cards, Qt::Key_S);
    QVERIFY(read->isStarred);
    QTRY_COMPARE(views()->starredCount(), 1);
    QVERIFY(cards.cardFor(cards.currentIndex(), 400).showsStar());
    QMenu* menu = cards.contextMenuFor(cards.currentIndex());
    QVERIFY(actionNamed(*menu, u"Unstar"_s));
    delete menu;

    m_window->setSelection(ui::SidebarSelection::starred());
    QCOMPARE(titlesShown(*shown()), QStringList{read->title});
    // Shown again, All Unread lists only what is unread.
    m_window->selectAllUnread();
    QCOMPARE(shown()->postModel()->rowCount(), 5);

    // A feed deleted: its posts leave the views and their counts.
    m_fixture->manager->deleteFeed(feedTitled(u"Bravo"_s));
    const bool readInAlpha = read->feedID == feedTitled(u"Alpha"_s)->id;
    QTRY_COMPARE(views()->unreadCount(), readInAlpha ? 2 : 3);
    QTRY_COMPARE(shown()->postModel()->rowCount(), readInAlpha ? 2 : 3);
    QTRY_COMPARE(views()->starredCount(), readInAlpha ? 1 : 0);
}

void TriageTest::markAllReadOnAllUnreadAsksNothingAndCanBeUndone()
{
    openWindow({u"Alpha"_s, u"Bravo"_s});
    m_fixture->context().setRead(m_fixture->context().fetchPosts(feedTitled(u"Alpha"_s)->id)[0],
                                 true);
    QTRY_COMPARE(views()->unreadCount(), 5);
    m_window->selectAllUnread();
    QVERIFY(!m_window->undoMarkAllReadAction()->isEnabled());

    m_window->markAllReadAction()->trigger();
    QVERIFY(!m_window->findChild<QMessageBox*>()); // no question
    QTRY_COMPARE(views()->unreadCount(), 0);
    QVERIFY(m_window->undoMarkAllReadAction()->isEnabled());
    QCOMPARE(m_window->undoMarkAllReadAction()->shortcut(), QKeySequence(QKeySequence::Undo));

    m_window->undoMarkAllReadAction()->trigger();
    QTRY_COMPARE(views()->unreadCount(), 5); // the one read before stays read
    QVERIFY(!m_window->undoMarkAllReadAction()->isEnabled());
    QVERIFY(m_fixture->context().save());
    QCOMPARE(m_fixture->context().fetchUnreadPosts().size(), 5u);

    // Another selection ends the chance to undo.
    m_window->markAllReadAction()->trigger();
    m_window->selectFeed(feedTitled(u"Alpha"_s)->id);
    QVERIFY(!m_window->undoMarkAllReadAction()->isEnabled());
}

void TriageTest::nextUnreadGoesOnToTheNextFeedInSidebarOrder()
{
    openWindow({u"Alpha"_s, u"Bravo"_s, u"Charlie"_s});
    m_fixture->context().setAllRead(feedTitled(u"Bravo"_s)->id, true);
    m_window->selectFeed(feedTitled(u"Alpha"_s)->id);
    QCOMPARE(m_window->nextUnreadAction()->shortcut(), QKeySequence(Qt::Key_N));

    // Within the feed, each unread post in turn becomes current and is read.
    for (int row = 0; row < 3; ++row) {
        m_window->nextUnreadAction()->trigger();
        QCOMPARE(shown()->cardList()->currentIndex().row(), row);
        QVERIFY(shown()->postModel()->post(row)->isRead);
    }
    // Then Bravo, all read, is passed over for Charlie.
    m_window->nextUnreadAction()->trigger();
    QCOMPARE(m_window->selection(), ui::SidebarSelection::feed(feedTitled(u"Charlie"_s)->id));
    QCOMPARE(shown()->cardList()->currentIndex().row(), 0);
    QVERIFY(shown()->postModel()->post(0)->isRead);
    // From the views too, and round to the top of the sidebar.
    m_fixture->context().setRead(m_fixture->context().fetchPosts(feedTitled(u"Alpha"_s)->id)[1],
                                 false);
    m_fixture->context().setAllRead(feedTitled(u"Charlie"_s)->id, true);
    m_window->nextUnreadAction()->trigger();
    QCOMPARE(m_window->selection(), ui::SidebarSelection::feed(feedTitled(u"Alpha"_s)->id));
    m_window->selectAllUnread();
    m_window->nextUnreadAction()->trigger();
    QTRY_COMPARE(views()->unreadCount(), 0);
}

void TriageTest::renamedFeedKeepsItsTitleThroughARefresh()
{
    openWindow({u"Alpha"_s});
    const QUuid id = feedTitled(u"Alpha"_s)->id;
    QMenu* menu = m_window->feedMenu(m_fixture->context().feed(id));
    actionNamed(*menu, u"Rename\u2026"_s)->trigger();
    delete menu;
    answerName(u"  <b>Morning</b> & news "_s);
    const int row = feeds()->rowOf(id);
    QTRY_COMPARE(feeds()->index(row).data().toString(), u"<b>Morning</b> & news"_s);

    QSignalSpy finished(m_fixture->manager.get(), &sync::RSSManager::feedRefreshFinished);
    m_fixture->manager->refreshFeedNow(m_fixture->context().feed(id));
    QVERIFY(finished.wait(20000));
    QCOMPARE(feeds()->index(feeds()->rowOf(id)).data().toString(), u"<b>Morning</b> & news"_s);
    m_window->selectFeed(id);
    QCOMPARE(m_window->windowTitle(), u"(3) <b>Morning</b> & news \u2014 Tramlo Feed"_s);

    // Cleared: the document's title again.
    menu = m_window->feedMenu(m_fixture->context().feed(id));
    actionNamed(*menu, u"Rename\u2026"_s)->trigger();
    delete menu;
    answerName(QString());
    QTRY_COMPARE(feeds()->index(feeds()->rowOf(id)).data().toString(), u"Alpha"_s);
    QVERIFY(m_fixture->context().feed(id)->userTitle.isEmpty());
}

void TriageTest::foldersHoldFeedsCountTheirUnreadAndCloseRemembered()
{
    openWindow({u"Alpha"_s, u"Bravo"_s, u"Charlie"_s});
    m_window->newFolderAction()->trigger();
    answerName(u"News & Views"_s);
    QTRY_COMPARE(feeds()->folders().size(), 1u);
    const QUuid folder = m_fixture->context().folders().front().id;

    // Moved by the menu and by a drop: the folder lists them first and counts their unread.
    QMenu* menu = m_window->feedMenu(feedTitled(u"Charlie"_s));
    QAction* moveThere = actionNamed(*menu, u"News && Views"_s);
    QVERIFY(moveThere);
    moveThere->trigger();
    delete menu;
    Q_EMIT m_window->sidebar()->feedDropped(feedTitled(u"Alpha"_s)->id, folder);
    const auto order = [this] {
        QStringList rows;
        for (int row = 0; row < feeds()->rowCount(); ++row) {
            const QModelIndex index = feeds()->index(row);
            rows << (index.data(ui::FeedListModel::IsInFolderRole).toBool() ? u"  "_s : QString()) +
                        index.data().toString();
        }
        return rows;
    };
    QTRY_COMPARE(order(),
                 (QStringList{u"News & Views"_s, u"  Alpha"_s, u"  Charlie"_s, u"Bravo"_s}));
    QCOMPARE(feeds()->index(0).data(ui::FeedListModel::UnreadCountRole).toInt(), 6);

    // Selected, it lists its feeds' posts; marked read, all of them.
    m_window->setSelection(ui::SidebarSelection::folder(folder));
    QCOMPARE(shown()->postModel()->rowCount(), 6);
    m_window->markAllReadAction()->trigger();
    QTRY_COMPARE(feeds()->index(0).data(ui::FeedListModel::UnreadCountRole).toInt(), 0);
    QTRY_COMPARE(views()->unreadCount(), 3);

    // Closed with Left, and still closed in the next window.
    m_window->sidebar()->setFocus();
    m_window->sidebar()->setCurrentIndex(feeds()->index(0));
    QTest::keyClick(m_window->sidebar(), Qt::Key_Left);
    QTRY_COMPARE(order(), (QStringList{u"News & Views"_s, u"Bravo"_s}));
    tramlo::test::closeAfterRefreshes(m_window.get());
    m_window = std::make_unique<ui::ContentView>(m_fixture->context(), *m_fixture->manager);
    tramlo::test::showAndAwaitStartUpPass(*m_window);
    QCOMPARE(order(), (QStringList{u"News & Views"_s, u"Bravo"_s}));
    // Selecting a feed inside opens it.
    m_window->selectFeed(feedTitled(u"Alpha"_s)->id);
    QCOMPARE(order(), (QStringList{u"News & Views"_s, u"  Alpha"_s, u"  Charlie"_s, u"Bravo"_s}));

    // Deleted: the question says where its feeds go, and they go there.
    menu = m_window->folderMenu(folder);
    actionNamed(*menu, u"Delete Folder\u2026"_s)->trigger();
    delete menu;
    auto* question = qobject_cast<QMessageBox*>(m_window->deleteConfirmation());
    QVERIFY(question);
    QCOMPARE(question->text(), u"Delete the folder \u201cNews & Views\u201d?"_s);
    QVERIFY(question->informativeText().contains(u"move to the top level"_s));
    for (QAbstractButton* button : question->buttons()) {
        if (button->text() == u"Delete Folder"_s) {
            button->click();
        }
    }
    QTRY_COMPARE(order(), (QStringList{u"Alpha"_s, u"Bravo"_s, u"Charlie"_s}));
    QVERIFY(m_fixture->context().folders().empty());
    QCOMPARE(m_fixture->context().fetchFeeds().size(), 3u);
}

void TriageTest::deletingAFeedCountsItsStarredPosts()
{
    openWindow({u"Alpha"_s});
    const QUuid id = feedTitled(u"Alpha"_s)->id;
    for (const model::PostPtr& post : m_fixture->context().fetchPosts(id)) {
        m_fixture->context().setStarred(post, true);
    }
    m_window->selectFeed(id);
    m_window->deleteFeed();
    QVERIFY(m_window->deleteConfirmation());
    QCOMPARE(m_window->deleteConfirmation()->informativeText(),
             u"Delete the feed and its 3 starred posts?"_s);
}

// The Starred count is kept per feed and each announcement counts only the feeds it names: a
// star, an unstar, a refresh bringing new posts into one feed leave the others' stars counted.
void TriageTest::starredCountFollowsEachFeedsChanges()
{
    openWindow({u"Alpha"_s, u"Bravo"_s});
    model::ModelContext& context = m_fixture->context();
    const QUuid alpha = feedTitled(u"Alpha"_s)->id;
    const QUuid bravo = feedTitled(u"Bravo"_s)->id;
    context.setStarred(context.fetchPosts(alpha)[0], true);
    context.setStarred(context.fetchPosts(alpha)[1], true);
    context.setStarred(context.fetchPosts(bravo)[0], true);
    QTRY_COMPARE(views()->starredCount(), 3);

    // Alpha's document grows: its new posts come, its stars stay, Bravo's stay counted.
    m_fixture->server.route("/Alpha.xml", test::feedResponse(u"Alpha"_s, 5));
    QCoro::waitFor(m_fixture->manager->refreshFeed(feedTitled(u"Alpha"_s)));
    QTRY_COMPARE(views()->unreadCount(), 8);
    QCOMPARE(views()->starredCount(), 3);

    context.setStarred(context.fetchPosts(bravo)[0], false);
    QTRY_COMPARE(views()->starredCount(), 2);
    for (const model::PostPtr& post : context.fetchPosts(alpha)) {
        context.setStarred(post, false);
    }
    QTRY_COMPARE(views()->starredCount(), 0);
    QVERIFY(context.starredCounts().isEmpty());
}

void TriageTest::theViewsAndTheFeedsAreOneListToTheKeyboard()
{
    openWindow({u"Alpha"_s, u"Bravo"_s});
    m_window->activateWindow();
    ui::FeedSidebar* feedList = m_window->sidebar();
    m_window->selectFeed(feedTitled(u"Alpha"_s)->id);
    feedList->setFocus();
    QTRY_VERIFY(feedList->hasFocus());
    QTest::keyClick(feedList, Qt::Key_Up);
    QCOMPARE(m_window->selection(), ui::SidebarSelection::starred());
    QVERIFY(m_window->viewList()->hasFocus());
    QVERIFY(feedList->selectionModel()->selectedRows().isEmpty());
    QTest::keyClick(m_window->viewList(), Qt::Key_Up);
    QCOMPARE(m_window->selection(), ui::SidebarSelection::allUnread());
    QCOMPARE(shown()->postModel()->rowCount(), 6);
    QTest::keyClick(m_window->viewList(), Qt::Key_Down);
    QTest::keyClick(m_window->viewList(), Qt::Key_Down);
    QCOMPARE(m_window->selection(), ui::SidebarSelection::feed(feedTitled(u"Alpha"_s)->id));
    QVERIFY(feedList->hasFocus());
    QVERIFY(m_window->viewList()->selectionModel()->selectedRows().isEmpty());
}

TRAMLO_TEST_MAIN(TriageTest)

#include "tst_triage.moc"

void TriageTest::longListsActOnPostsBeyondTheirFirstPage_data()
{
    QTest::addColumn<bool>("inAllUnread");
    QTest::addRow("a feed") << false;
    QTest::addRow("All Unread") << true;
}

// A long list opens with its first posts only; scrolling, a search, Next Unread and Mark All as
// Read still reach every post.
void TriageTest::longListsActOnPostsBeyondTheirFirstPage()
{
    QFETCH(bool, inAllUnread);
    constexpr int items = 160;
    openWindow({u"Long"_s}, items);
    model::ModelContext& context = m_fixture->context();
    const QUuid feedID = feedTitled(u"Long"_s)->id;
    QTRY_COMPARE(views()->unreadCount(), items);
    const std::vector<model::PostPtr> all =
        context.fetchPosts(feedID, model::PostOrder::NewestFirst);
    QCOMPARE(static_cast<int>(all.size()), items);
    QStringList allTitles;
    for (const model::PostPtr& post : all) {
        allTitles << post->title;
    }
    // Shown afresh each time: the other list first.
    const auto open = [&] {
        if (inAllUnread) {
            m_window->selectFeed(feedID);
            m_window->selectAllUnread();
        } else {
            m_window->selectAllUnread();
            m_window->selectFeed(feedID);
        }
        QVERIFY(shown());
        QVERIFY(shown()->postModel()->rowCount() < items);
    };

    // Scrolled to the end: every post once, in order.
    open();
    ui::PostCardList& cards = *shown()->cardList();
    QTRY_VERIFY(cards.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            cards.verticalScrollBar()->setValue(cards.verticalScrollBar()->maximum());
            return shown()->postModel()->rowCount() == items;
        }(),
        20000);
    QCOMPARE(titlesShown(*shown()), allTitles);

    // Posts read while the list is shown keep their places, the last one fetched among them:
    // the pages after it still bring every post once, in order.
    open();
    {
        ui::PostCardList& list = *shown()->cardList();
        const int firstPage = shown()->postModel()->rowCount();
        context.setRead(all[2], true);
        context.setRead(all[static_cast<std::size_t>(firstPage) - 1], true);
        QTRY_VERIFY(list.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
                return shown()->postModel()->rowCount() == items;
            }(),
            20000);
        QCOMPARE(titlesShown(*shown()), allTitles);
    }

    // A search finds a post far beyond the first page.
    open();
    const QString far = u"Long post 150"_s; // no other title contains it
    QVERIFY(allTitles.indexOf(far) >= shown()->postModel()->rowCount());
    shown()->searchField()->setText(far);
    QCOMPARE(titlesShown(*shown()), QStringList{far});
    shown()->searchField()->clear();

    // Next Unread passes over the read first page to the first unread post after it.
    open();
    const int firstPage = shown()->postModel()->rowCount();
    for (int i = 0; i < firstPage + 3; ++i) {
        context.setRead(all[static_cast<std::size_t>(i)], true);
    }
    m_window->nextUnreadAction()->trigger();
    QCOMPARE(m_window->selection(),
             inAllUnread ? ui::SidebarSelection::allUnread() : ui::SidebarSelection::feed(feedID));
    const int current = shown()->cardList()->currentIndex().row();
    QCOMPARE(shown()->postModel()->post(current), all[static_cast<std::size_t>(firstPage) + 3]);
    QVERIFY(all[static_cast<std::size_t>(firstPage) + 3]->isRead);

    // Mark All as Read reads every post, fetched or not.
    open();
    m_window->markAllReadAction()->trigger();
    QTRY_COMPARE(views()->unreadCount(), 0);
    QVERIFY(context.save());
    QVERIFY(context.fetchUnreadPosts().empty());
}
