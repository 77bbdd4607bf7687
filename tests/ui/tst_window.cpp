// The main window: the sidebar over the feeds by title, the detail area, the toolbar commands and
// the two notification receivers, the delete confirmation and the refresh pass after a showing.

#include "support/TestMain.h"
#include "tst_window_support.h"

#include "model/ModelContext.h"
#include "sync/RSSManager.h"
#include "ui/AddFeedSheet.h"
#include "ui/ContentView.h"
#include "ui/FeedListModel.h"
#include "ui/FeedSidebar.h"
#include "ui/PostListView.h"
#include "ui/Toolkit.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QWindow>

#include <chrono>
#include <memory>

using namespace tramlo;
using tramlo::test::LoopbackHttpServer;
using tramlo::test::WindowFixture;
using namespace Qt::StringLiterals;

namespace {

// A window title without the unread count it starts with ("(3) Alpha — Tramlo Feed"): the
// count has tests of its own.
QString feedTitleShown(QString title)
{
    static const QRegularExpression count(QStringLiteral("^\\(\\d+\\) "));
    return title.remove(count);
}

} // namespace

// Checks one ContentView from outside, through the store, the loopback server and real mouse and
// key events. init() gives every test and data row a new fixture, and openWindow() fills the store
// and server, then builds the window. Results are read from the sidebar's model and selection, the
// detail view and m_requestOrder. Changes reach the list by way of the store, so the tests save
// the context and wait with QTRY_ checks before reading rows.
class ContentViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void emptyStoreShowsThePlaceholderAndCannotDelete();
    void showingRefreshesEveryFeedOnceInTitleOrder();
    void showingAgainRunsTheStartUpAgainButRestoringDoesNot();
    void sidebarRowsAreInTitleOrderWithTitleAndAddress();
    void choosingARowShowsThatFeedsPosts();
    void arrowKeysMoveTheSelection();
    void selectionSurvivesTheListChanging();
    void deletingTheSelectedFeedElsewhereClearsTheSelection();
    void addFeedCommandsShowOneSheet();
    void deleteCommandsNeedASelection();
    void deleteConfirmation_data();
    void deleteConfirmation();
    void aFeedSubscribedThroughTheSheetIsListedAndSelected();
    void sidebarIsAtLeast250Wide();
    void toolbarButtonsHaveAccessibleNamesAndTabOrder();
    void tabGoesFromTheSidebarToThePosts();
    void windowTitleShowsTheFeedTitleAsStored();
    void aWindowClosedDuringItsRefreshPassLeavesItBehind();

private:
    // Stores feeds under these titles, each served at /<title>.xml, and opens the window.
    void openWindow(const QStringList& titles, bool show = true);
    void selectRow(int row);
    QWidget* toolbarButton(QAction* action) const;
    QPushButton* alertButton(const QString& text) const;
    int rowOf(const QString& title) const;

    // Declared before m_window, so that it outlives the window even when members are destroyed
    // without cleanup(): the window is built on the fixture's context and manager.
    std::unique_ptr<WindowFixture> m_fixture;
    // Null until openWindow() runs, and throughout the test that owns a window of its own.
    std::unique_ptr<ui::ContentView> m_window;
    QStringList m_requestOrder; // titles in the order the server was asked for their documents
    // The stored feeds by title. The tests compare them with what the window shows and take ids
    // for store lookups from them; feeds a test inserts later are not added here.
    QHash<QString, model::FeedPtr> m_feeds;
};

// Runs before each test function and before each row of a data-driven one, so neither requests nor
// feeds carry over.
void ContentViewTest::init()
{
    // Comes first, so that warnings raised while the fixture is being built count as well.
    tramlo::test::failOnUnexpectedWarnings();
    m_fixture = std::make_unique<WindowFixture>();
    m_requestOrder.clear();
    m_feeds.clear();
}

// Runs after failed tests too, so it has to cope with whatever state the test stopped in.
void ContentViewTest::cleanup()
{
    // Lets running refreshes end while the window and the fixture they work on still exist.
    tramlo::test::closeAfterRefreshes(m_window.get());
    // The window goes before the fixture, whose context and manager it was given by reference.
    m_window.reset();
    m_fixture.reset();
}

// Routes and stores each feed first and builds the window last, so the window's first list already
// holds them all. With show false the caller can attach spies before the start-up pass begins.
void ContentViewTest::openWindow(const QStringList& titles, bool show)
{
    for (const QString& title : titles) {
        // "Alpha" is served at "/Alpha.xml"; a test can route the same path again to change the
        // document.
        const QByteArray path = '/' + title.toUtf8() + ".xml";
        // The handler runs long after the loop has moved on, so it holds its own copy of the
        // title. It notes every request, which makes a feed fetched twice appear twice in
        // m_requestOrder.
        m_fixture->server.route(path, [this, title](const LoopbackHttpServer::Request&) {
            m_requestOrder.append(title);
            return tramlo::test::feedResponse(title, 3);
        });
        m_feeds.insert(title, m_fixture->storeFeed(title, path));
    }
    m_window = std::make_unique<ui::ContentView>(m_fixture->context(), *m_fixture->manager);
    if (show) {
        tramlo::test::showAndAwaitStartUpPass(*m_window);
    }
}

// Chooses a row as a user would, with a click in its middle, so the view's own selection handling
// is part of what is tested.
void ContentViewTest::selectRow(int row)
{
    ui::FeedSidebar* sidebar = m_window->sidebar();
    // visualRect() is in viewport coordinates, which is why the click goes to the viewport and not
    // to the sidebar.
    const QRect rect = sidebar->visualRect(sidebar->model()->index(row, 0));
    // A row that does not exist, such as the -1 of rowOf(), has no valid rectangle. QVERIFY leaves
    // only this helper: the test is marked failed, yet the caller runs on.
    QVERIFY(rect.isValid());
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, rect.center());
}

// Finds the button the toolbar made for an action. The result is null when the action is not in
// the first toolbar found under the window.
QWidget* ContentViewTest::toolbarButton(QAction* action) const
{
    return m_window->findChild<QToolBar*>()->widgetForAction(action);
}

// Looks a button up by its exact text in the delete question now shown. Null means that there is
// no question or no such button.
QPushButton* ContentViewTest::alertButton(const QString& text) const
{
    if (!m_window->deleteConfirmation()) {
        return nullptr;
    }
    for (QAbstractButton* button : m_window->deleteConfirmation()->buttons()) {
        if (button->text() == text) {
            return qobject_cast<QPushButton*>(button);
        }
    }
    return nullptr;
}

// Searches the rows as the sidebar orders them now, so the result holds only until the list
// changes. A title that is not listed gives -1.
int ContentViewTest::rowOf(const QString& title) const
{
    // Relies on the view showing FeedListModel directly; a proxy model put in between would make
    // this cast wrong.
    auto* model = static_cast<ui::FeedListModel*>(m_window->sidebar()->model());
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row).data().toString() == title) {
            return row;
        }
    }
    return -1;
}

void ContentViewTest::emptyStoreShowsThePlaceholderAndCannotDelete()
{
    // No titles means no routes and no feeds, but the window is still shown and its start-up pass
    // awaited.
    openWindow({});
    QCOMPARE(m_window->sidebar()->model()->rowCount(), 0);
    // The pointer is used again after a feed has been added, so the test also requires the window
    // to change this placeholder in place and not to swap it for another.
    auto* placeholder = qobject_cast<ui::PlaceholderView*>(m_window->detailView());
    QVERIFY(placeholder);
    // A first start says how to add a feed, and offers the button for it.
    QCOMPARE(placeholder->title(), QStringLiteral("No Feeds"));
    QCOMPARE(placeholder->description(),
             QStringLiteral("Add a feed with File ▸ New Feed (Ctrl+N)"));
    QVERIFY(placeholder->button() && placeholder->button()->isVisible());
    QCOMPARE(placeholder->button()->text(), QStringLiteral("Add Feed"));
    QCOMPARE(feedTitleShown(m_window->windowTitle()), QStringLiteral("Tramlo Feed"));
    // With nothing selected there is nothing the command could act on.
    QVERIFY(!m_window->deleteFeedAction()->isEnabled());
    QTest::mouseClick(placeholder->button(), Qt::LeftButton);
    QVERIFY(m_window->addFeedSheet());
    m_window->addFeedSheet()->reject();
    // Once a feed exists, the placeholder asks to choose one, without the button.
    m_fixture->context().insert(
        model::makeFeed(QStringLiteral("https://example.com/feed"), QStringLiteral("Echo")));
    // The list follows the save, not the insert alone; the check after it waits for that.
    QVERIFY(m_fixture->context().save());
    QTRY_COMPARE(placeholder->title(), QStringLiteral("Select a Feed"));
    QCOMPARE(placeholder->description(),
             QStringLiteral("Choose a feed from the sidebar to view posts"));
    QVERIFY(!placeholder->button()->isVisible());
    QVERIFY(m_window->addFeedAction()->isEnabled());
    // Called directly, past the disabled action: the method itself must also refuse to ask without
    // a selection.
    m_window->deleteFeed();
    QVERIFY(!m_window->deleteConfirmation());
    QCOMPARE(m_fixture->server.totalHits(), 0);
    // The manager got the store and its hourly timer.
    QCOMPARE(m_window->rssManager().modelContext.data(), &m_fixture->context());
    // Checked by itself first, since the next line goes through the pointer.
    QVERIFY(m_window->rssManager().updateTimer());
    QVERIFY(m_window->rssManager().updateTimer()->isActive());
}

// Spies on the manager for the order in which refreshes start and uses the server's record for how
// often each feed was fetched, as the two orders need not agree.
void ContentViewTest::showingRefreshesEveryFeedOnceInTitleOrder()
{
    openWindow({QStringLiteral("Charlie"), QStringLiteral("alpha"), QStringLiteral("Bravo")},
               false);
    QCOMPARE(m_fixture->server.totalHits(), 0); // nothing before the window is shown
    // Both spies have to exist before show(), which sets the pass off; signals sent earlier would
    // be lost.
    QSignalSpy finished(m_window.get(), &ui::ContentView::startUpPassFinished);
    QSignalSpy started(&m_window->rssManager(), &sync::RSSManager::feedRefreshStarted);
    m_window->show();
    QVERIFY(finished.wait(20000));
    // Side by side through the manager's queue, started in title order, each feed once.
    QStringList startOrder;
    // The signal carries only the feed's id, so each one is looked up among the stored feeds to
    // get its title back.
    for (const QList<QVariant>& call : started) {
        for (auto it = m_feeds.cbegin(); it != m_feeds.cend(); ++it) {
            if (it.value()->id == call.first().toUuid()) {
                startOrder << it.key();
            }
        }
    }
    // Stored as Charlie, alpha, Bravo, the feeds must start as alpha, Bravo, Charlie. An order
    // that minds case would put "alpha" last, as capitals sort before small letters.
    QCOMPARE(
        startOrder,
        (QStringList{QStringLiteral("alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie")}));
    // Refreshes running side by side may reach the server in another order, so only the set is
    // compared. A feed asked for twice would still show as a fourth entry.
    QStringList requested = m_requestOrder;
    requested.sort(Qt::CaseInsensitive);
    QCOMPARE(
        requested,
        (QStringList{QStringLiteral("alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie")}));
    for (const QString& title : m_requestOrder) {
        const auto posts = m_fixture->context().fetchPosts(m_feeds.value(title)->id);
        QCOMPARE(posts.size(), std::size_t(3)); // the stored post was replaced by the document's
    }
    // Three feeds, but one signal: it marks the end of the pass, not of a single refresh.
    QCOMPARE(finished.count(), 1);
}

void ContentViewTest::showingAgainRunsTheStartUpAgainButRestoringDoesNot()
{
    openWindow({QStringLiteral("Alpha"), QStringLiteral("Bravo")});
    QCOMPARE(m_requestOrder.size(), 2);
    // Made after the opening pass has ended, so it counts only the passes that follow.
    QSignalSpy finished(m_window.get(), &ui::ContentView::startUpPassFinished);

    // Minimizing and restoring must start nothing. If it did, the list of requests below would
    // hold more than two passes.
    m_window->showMinimized();
    m_window->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    // Hiding and showing the window, unlike restoring it, does count as a new showing.
    m_window->hide();
    m_window->show();
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.count(), 1);
    // Two feeds and two passes give four requests: the pair from opening and the pair from the
    // second show().
    QCOMPARE(m_requestOrder,
             (QStringList{QStringLiteral("Alpha"),
                          QStringLiteral("Bravo"),
                          QStringLiteral("Alpha"),
                          QStringLiteral("Bravo")}));
    // Going through hide() must not leave the hourly timer stopped.
    QVERIFY(m_window->rssManager().updateTimer()->isActive());
}

void ContentViewTest::sidebarRowsAreInTitleOrderWithTitleAndAddress()
{
    // Given in the reverse of the expected order, so that a list kept in order of insertion fails
    // on its first row.
    openWindow({QStringLiteral("Zulu"), QStringLiteral("Mike"), QStringLiteral("alpha")});
    QAbstractItemModel* model = m_window->sidebar()->model();
    QCOMPARE(model->rowCount(), 3);
    const QStringList expected{
        QStringLiteral("alpha"), QStringLiteral("Mike"), QStringLiteral("Zulu")};
    for (int row = 0; row < 3; ++row) {
        const QModelIndex index = model->index(row, 0);
        const model::FeedPtr feed = m_feeds.value(expected[row]);
        QCOMPARE(index.data().toString(), expected[row]);
        QCOMPARE(index.data(ui::FeedListModel::URLRole).toString(), feed->url);
        QCOMPARE(index.data(ui::FeedListModel::FeedIDRole).toUuid(), feed->id);
        // The row is painted as one item, so a screen reader learns the address only if this text
        // holds it beside the title.
        const QString spoken = index.data(Qt::AccessibleTextRole).toString();
        QVERIFY2(spoken.contains(feed->title) && spoken.contains(feed->url), qPrintable(spoken));
    }
    // Title and address with 4 between and 6 above and below need more than two bare lines.
    const QRect row = m_window->sidebar()->visualRect(model->index(0, 0));
    // One headline line, one caption line and 4 + 6 + 6 = 16 pixels of space.
    QVERIFY(row.height() >= QFontMetrics(ui::roleFont(ui::FontRole::Headline)).height() +
                                QFontMetrics(ui::roleFont(ui::FontRole::Caption)).height() + 16);
}

void ContentViewTest::choosingARowShowsThatFeedsPosts()
{
    openWindow({QStringLiteral("Alpha"), QStringLiteral("Bravo")});
    // Counts the choices: two clicks have to give two signals, with none doubled by the list or
    // the detail area following along.
    QSignalSpy changed(m_window.get(), &ui::ContentView::selectedFeedChanged);
    selectRow(1);
    QCOMPARE(m_window->selectedFeed(), m_feeds.value(QStringLiteral("Bravo")));
    auto* posts = qobject_cast<ui::PostListView*>(m_window->detailView());
    QVERIFY(posts);
    QCOMPARE(posts->feed(), m_feeds.value(QStringLiteral("Bravo")));
    QCOMPARE(feedTitleShown(m_window->windowTitle()), QStringLiteral("Bravo — Tramlo Feed"));
    QVERIFY(m_window->deleteFeedAction()->isEnabled());
    // The action and its button are checked separately, since the button is what the user sees.
    QVERIFY(toolbarButton(m_window->deleteFeedAction())->isEnabled());

    selectRow(0);
    // Asked for again, because the view fetched for Bravo need not be the one shown for Alpha.
    posts = qobject_cast<ui::PostListView*>(m_window->detailView());
    QVERIFY(posts);
    QCOMPARE(posts->feed(), m_feeds.value(QStringLiteral("Alpha")));
    QCOMPARE(feedTitleShown(m_window->windowTitle()), QStringLiteral("Alpha — Tramlo Feed"));
    QCOMPARE(changed.count(), 2);

    // Comes after the signal count on purpose, as clearing the selection is a change of its own.
    m_window->setSelectedFeed(nullptr);
    QCOMPARE(feedTitleShown(m_window->windowTitle()), QStringLiteral("Tramlo Feed"));
    QVERIFY(qobject_cast<ui::PlaceholderView*>(m_window->detailView()));
    QVERIFY(!m_window->deleteFeedAction()->isEnabled());
}

void ContentViewTest::arrowKeysMoveTheSelection()
{
    openWindow({QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie")});
    m_window->activateWindow();
    m_window->sidebar()->setFocus();
    // Gives the keys a known start: from Alpha, Down leads to Bravo and then Charlie, and Up goes
    // back to Bravo.
    selectRow(0);
    QTest::keyClick(m_window->sidebar(), Qt::Key_Down);
    QCOMPARE(m_window->selectedFeed(), m_feeds.value(QStringLiteral("Bravo")));
    QTest::keyClick(m_window->sidebar(), Qt::Key_Down);
    QCOMPARE(m_window->selectedFeed(), m_feeds.value(QStringLiteral("Charlie")));
    QTest::keyClick(m_window->sidebar(), Qt::Key_Up);
    QCOMPARE(m_window->selectedFeed(), m_feeds.value(QStringLiteral("Bravo")));
    // The keys have to move the detail area along, not just the highlight in the sidebar.
    QCOMPARE(qobject_cast<ui::PostListView*>(m_window->detailView())->feed(),
             m_feeds.value(QStringLiteral("Bravo")));
}

// Changes the list around a selected feed in three ways, by insertion, by refresh and by removal,
// and checks each time that the selection stays with the feed and not with its row number.
void ContentViewTest::selectionSurvivesTheListChanging()
{
    openWindow({QStringLiteral("Bravo"), QStringLiteral("Delta")});
    // Delta starts in row 1, after Bravo.
    selectRow(rowOf(QStringLiteral("Delta")));
    const model::FeedPtr delta = m_feeds.value(QStringLiteral("Delta"));
    QCOMPARE(m_window->selectedFeed(), delta);
    // Kept to compare by address later: a rebuilt view would lose its scroll position and focus
    // even if it showed the same posts.
    QWidget* postList = m_window->detailView();

    // Feeds sorted before it push its row down; a refresh of it re-fetches the list.
    for (const QString& title : {QStringLiteral("Alpha"), QStringLiteral("Charlie")}) {
        m_fixture->context().insert(
            model::makeFeed(QStringLiteral("https://example.com/") + title, title));
    }
    QVERIFY(m_fixture->context().save());
    QTRY_COMPARE(m_window->sidebar()->model()->rowCount(), 4);
    // Alpha, Bravo, Charlie, Delta: two insertions before it move Delta from row 1 to row 3.
    QCOMPARE(rowOf(QStringLiteral("Delta")), 3);
    QCOMPARE(m_window->selectedFeed(), delta);
    // Exactly one row, so the highlight has not also stayed behind on the old row 1.
    QCOMPARE(m_window->sidebar()->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(m_window->sidebar()->selectionModel()->selectedRows().first().row(), 3);
    // The current row is separate from the selected one in Qt's views, and arrow keys start from
    // it, so it has to move as well.
    QCOMPARE(m_window->sidebar()->currentIndex().row(), 3);
    QCOMPARE(m_window->detailView(), postList); // the same list, not built again

    // The document now has five posts where the first pass got three, so the refresh visibly
    // changes the store.
    m_fixture->server.route("/Delta.xml", tramlo::test::feedResponse(QStringLiteral("Delta"), 5));
    // Runs the event loop until the coroutine has finished, so the download and the save can take
    // place in the meantime.
    QCoro::waitFor(m_window->rssManager().refreshFeed(delta));
    QTRY_COMPARE(m_fixture->context().fetchPosts(delta->id).size(), std::size_t(5));
    QCOMPARE(m_window->selectedFeed(), delta);
    QCOMPARE(m_window->sidebar()->selectionModel()->selectedRows().first().row(), 3);

    // Another feed going away moves the row up, still selected.
    m_fixture->context().remove(m_feeds.value(QStringLiteral("Bravo")));
    QVERIFY(m_fixture->context().save());
    QTRY_COMPARE(m_window->sidebar()->model()->rowCount(), 3);
    QCOMPARE(m_window->selectedFeed(), delta);
    // Alpha, Charlie, Delta: with Bravo gone the row falls from 3 to 2.
    QCOMPARE(m_window->sidebar()->selectionModel()->selectedRows().first().row(), 2);
    QCOMPARE(feedTitleShown(m_window->windowTitle()), QStringLiteral("Delta — Tramlo Feed"));
}

// Here the feed goes without the window's own question, so the selection is cleared. When the user
// confirms a deletion in the window, a neighbour is selected instead, as deleteConfirmation()
// checks.
void ContentViewTest::deletingTheSelectedFeedElsewhereClearsTheSelection()
{
    openWindow({QStringLiteral("Alpha"), QStringLiteral("Bravo")});
    selectRow(1);
    // Another window's manager, say, deletes it.
    m_window->rssManager().deleteFeed(m_feeds.value(QStringLiteral("Bravo")));
    QTRY_COMPARE(m_window->sidebar()->model()->rowCount(), 1);
    QCOMPARE(m_window->selectedFeed(), model::FeedPtr());
    QVERIFY(m_window->sidebar()->selectionModel()->selectedRows().isEmpty());
    QVERIFY(qobject_cast<ui::PlaceholderView*>(m_window->detailView()));
    QCOMPARE(feedTitleShown(m_window->windowTitle()), QStringLiteral("Tramlo Feed"));
}

void ContentViewTest::addFeedCommandsShowOneSheet()
{
    openWindow({});
    QTest::mouseClick(toolbarButton(m_window->addFeedAction()), Qt::LeftButton);
    // A QPointer turns null when its object is destroyed, which lets the wait further down see
    // that the sheet is really gone and not merely hidden.
    QPointer<ui::AddFeedSheet> sheet = m_window->addFeedSheet();
    QVERIFY(sheet);
    QTRY_VERIFY(sheet->isVisible());
    // Blocks this window only; an application-modal sheet would block other windows too.
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    // The notification while the sheet is shown changes nothing: there is never a second sheet.
    m_window->showAddFeed();
    QCOMPARE(m_window->addFeedSheet(), sheet.data());
    // Counted among the window's children, since a second sheet could exist without addFeedSheet()
    // returning it.
    QCOMPARE(m_window->findChildren<ui::AddFeedSheet*>().size(), 1);

    // Text is left in the field so that the next sheet can prove that it does not inherit it.
    QTest::keyClicks(sheet->findChild<QLineEdit*>(), QStringLiteral("typed, then cancelled"));
    QTest::keyClick(sheet->findChild<QLineEdit*>(), Qt::Key_Escape);
    QTRY_VERIFY(!sheet);
    QVERIFY(!m_window->addFeedSheet());

    // The notification opens a fresh sheet with an empty field.
    m_window->showAddFeed();
    QVERIFY(m_window->addFeedSheet());
    // Empty although the last sheet was cancelled with text in it.
    QCOMPARE(m_window->addFeedSheet()->feedURL(), QString());
}

void ContentViewTest::deleteCommandsNeedASelection()
{
    openWindow({QStringLiteral("Alpha")});
    QVERIFY(!m_window->deleteFeedAction()->isEnabled());
    QVERIFY(!toolbarButton(m_window->deleteFeedAction())->isEnabled());
    // The action, the method and the Delete key are three separate ways in, and each has to do
    // nothing without a selection.
    m_window->deleteFeed();
    QVERIFY(!m_window->deleteConfirmation());
    QTest::keyClick(m_window->sidebar(), Qt::Key_Delete);
    QVERIFY(!m_window->deleteConfirmation());

    selectRow(0);
    m_window->deleteFeed();
    // Held weakly, to tell the first alert from a second one and to see it destroyed after Escape.
    QPointer<QMessageBox> alert = m_window->deleteConfirmation();
    QVERIFY(alert);
    m_window->deleteFeed(); // one alert at a time
    QCOMPARE(m_window->deleteConfirmation(), alert.data());
    QTRY_VERIFY(alert->isVisible());
    QTest::keyClick(alert, Qt::Key_Escape);
    QTRY_VERIFY(!alert);

    // The Delete key in the sidebar asks as well, and deletes nothing by itself.
    m_window->sidebar()->setFocus();
    QTest::keyClick(m_window->sidebar(), Qt::Key_Delete);
    QVERIFY(m_window->deleteConfirmation());
    // Asking alone must leave the store as it was.
    QCOMPARE(m_fixture->context().fetchFeeds().size(), std::size_t(1));
    // The question opened by the Delete key is still up, so this click may not add another one.
    QTest::mouseClick(toolbarButton(m_window->deleteFeedAction()), Qt::LeftButton);
    QCOMPARE(m_window->findChildren<QMessageBox*>().size(), 1);
}

// Each row gives an answer to the question and what must come of it, for two feeds in the order
// Alpha, Bravo.
void ContentViewTest::deleteConfirmation_data()
{
    QTest::addColumn<QString>("answer"); // a button to click, or a key
    QTest::addColumn<bool>("deletes");
    QTest::addColumn<QString>("deleted"); // the feed asked about
    // Read only in the rows that delete; in the others the test expects the feed asked about to
    // stay selected.
    QTest::addColumn<QString>("selectedAfter");
    QTest::newRow("Cancel") << QStringLiteral("Cancel") << false << u"Bravo"_s << u"Bravo"_s;
    QTest::newRow("Escape") << QStringLiteral("Escape") << false << u"Bravo"_s << u"Bravo"_s;
    // Cancel is the default
    QTest::newRow("Return") << QStringLiteral("Return") << false << u"Bravo"_s << u"Bravo"_s;
    // Bravo is in row 1 with nothing after it, so the selection falls back to row 0.
    QTest::newRow("Delete the last: the previous is selected")
        << QStringLiteral("Delete") << true << u"Bravo"_s << u"Alpha"_s;
    // Alpha is in row 0, and Bravo moves up into its place.
    QTest::newRow("Delete the first: the next is selected")
        << QStringLiteral("Delete") << true << u"Alpha"_s << u"Bravo"_s;
}

// Checks the question itself first, then answers it, then compares the store, the list and the
// selection with the row's expectations.
void ContentViewTest::deleteConfirmation()
{
    QFETCH(QString, answer);
    QFETCH(bool, deletes);
    QFETCH(QString, deleted);
    QFETCH(QString, selectedAfter);
    openWindow({QStringLiteral("Alpha"), QStringLiteral("Bravo")});
    // Named for the usual case; in the last data row it holds Alpha.
    const model::FeedPtr bravo = m_feeds.value(deleted); // the feed asked about
    // The row numbers follow from the title order of the two feeds opened above.
    selectRow(deleted == u"Alpha"_s ? 0 : 1);
    QTest::mouseClick(toolbarButton(m_window->deleteFeedAction()), Qt::LeftButton);
    // The first half guards the second, as the question may not exist yet while this is being
    // polled.
    QTRY_VERIFY(m_window->deleteConfirmation() && m_window->deleteConfirmation()->isVisible());
    QPointer<QMessageBox> alert = m_window->deleteConfirmation();
    QCOMPARE(alert->windowModality(), Qt::WindowModal);
    QCOMPARE(alert->text(), u"Delete \u201c%1\u201d?"_s.arg(deleted)); // names the feed
    QCOMPARE(alert->windowTitle(), QStringLiteral("Delete Feed"));
    QCOMPARE(
        alert->informativeText(),
        QStringLiteral("Are you sure you want to delete this feed? This action cannot be undone."));
    QCOMPARE(alert->buttons().size(), 2);
    // Default and escape button are both Cancel, so neither Return nor Escape can delete by
    // accident.
    QCOMPARE(alert->defaultButton(), alertButton(QStringLiteral("Cancel")));
    QCOMPARE(alert->escapeButton(), alertButton(QStringLiteral("Cancel")));
    QCOMPARE(alert->buttonRole(alertButton(QStringLiteral("Delete"))),
             QMessageBox::DestructiveRole);
    QCOMPARE(m_window->selectedFeed(), bravo); // unchanged while the alert is up
    // Wide enough that the question reads on a line or two, not in a narrow column.
    const auto* question = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    QVERIFY(question);
    QVERIFY2(question->width() >= 300, qPrintable(QString::number(question->width())));

    if (answer == QStringLiteral("Escape")) {
        QTest::keyClick(alert, Qt::Key_Escape);
    } else if (answer == QStringLiteral("Return")) {
        QTest::keyClick(alert, Qt::Key_Return);
    } else {
        // Any answer other than the two keys is the text of a button.
        QTest::mouseClick(alertButton(answer), Qt::LeftButton);
    }
    QTRY_VERIFY(!alert);

    // Two feeds were stored, so one is left after a deletion and both after a refusal.
    const std::size_t feedsLeft = deletes ? 1 : 2;
    QCOMPARE(m_fixture->context().fetchFeeds().size(), feedsLeft);
    // Empty exactly when the feed was deleted: its posts have to go with it, and after a refusal
    // they have to remain.
    QCOMPARE(m_fixture->context().fetchPosts(bravo->id).empty(), deletes);
    if (deletes) {
        QTRY_COMPARE(m_window->sidebar()->model()->rowCount(), 1);
        QCOMPARE(m_window->selectedFeed(), m_feeds.value(selectedAfter));
        // One row is selected again at once, so the delete command stays usable for the next feed.
        QCOMPARE(m_window->sidebar()->selectionModel()->selectedRows().size(), 1);
        QVERIFY(m_window->deleteFeedAction()->isEnabled());
        QVERIFY(feedTitleShown(m_window->windowTitle()).contains(selectedAfter));
        QVERIFY(m_fixture->context().feed(bravo->id) == nullptr);
    } else {
        QCOMPARE(m_window->selectedFeed(), bravo);
        // Every data row that does not delete asks about Bravo, hence row 1.
        QCOMPARE(m_window->sidebar()->selectionModel()->selectedRows().first().row(), 1);
        QVERIFY(qobject_cast<ui::PostListView*>(m_window->detailView()));
    }
}

void ContentViewTest::aFeedSubscribedThroughTheSheetIsListedAndSelected()
{
    // Alpha and Charlie leave a gap, so a feed titled Bravo has to be placed between them and not
    // at the end.
    openWindow({QStringLiteral("Alpha"), QStringLiteral("Charlie")});
    // Served but not stored, so the window learns of this feed only through the sheet.
    m_fixture->server.route("/new.xml", tramlo::test::feedResponse(QStringLiteral("Bravo")));
    // Charlie is in row 1 now, and Bravo will take that row. A selection that only kept its row
    // number is caught by the title check below.
    selectRow(1);
    m_window->showAddFeed();
    QPointer<ui::AddFeedSheet> sheet = m_window->addFeedSheet();
    QTRY_VERIFY(sheet->isVisible());
    QTest::keyClicks(sheet->findChild<QLineEdit*>(), m_fixture->server.url("/new.xml").toString());
    QTest::keyClick(sheet->findChild<QLineEdit*>(), Qt::Key_Return);
    // The sheet closes only once the address has been fetched, so this wait is longer than the
    // usual one.
    QTRY_VERIFY_WITH_TIMEOUT(!sheet, 20000);
    QTRY_COMPARE(m_window->sidebar()->model()->rowCount(), 3);
    QCOMPARE(rowOf(QStringLiteral("Bravo")), 1);
    // The new feed is selected in its place, and its posts are shown.
    QTRY_VERIFY(m_window->selectedFeed());
    QCOMPARE(m_window->selectedFeed()->title, QStringLiteral("Bravo"));
    QCOMPARE(m_window->sidebar()->selectionModel()->selectedRows().first().row(), 1);
    QVERIFY(qobject_cast<ui::PostListView*>(m_window->detailView()));

    // The same address again: the feed it names is selected, and the sheet closes on it.
    selectRow(0);
    m_window->showAddFeed();
    sheet = m_window->addFeedSheet();
    QTRY_VERIFY(sheet->isVisible());
    QTest::keyClicks(sheet->findChild<QLineEdit*>(), m_fixture->server.url("/new.xml").toString());
    QTest::keyClick(sheet->findChild<QLineEdit*>(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!sheet, 20000);
    // Alpha was selected just before, so Bravo can only be here because the sheet chose it.
    QCOMPARE(m_window->selectedFeed()->title, QStringLiteral("Bravo"));
    // Still three: the second subscription found the stored feed and added no other.
    QCOMPARE(m_window->sidebar()->model()->rowCount(), 3);
}

void ContentViewTest::sidebarIsAtLeast250Wide()
{
    openWindow({QStringLiteral("Alpha")});
    // The width a window starts with when no layout has been restored.
    QCOMPARE(m_window->sidebar()->width(), 300);
    QSplitter* splitter = m_window->splitter();
    // Asks for 100, which the splitter has to raise to the sidebar's minimum of 250.
    splitter->setSizes({100, splitter->width() - 100});
    QTRY_COMPARE(m_window->sidebar()->width(), 250);
    QCOMPARE(m_window->sidebar()->minimumWidth(), 250);
    // Well above the starting 300, to show that the sidebar can grow as well.
    splitter->setSizes({420, splitter->width() - 420});
    QTRY_COMPARE(m_window->sidebar()->width(), 420); // no maximum
}

void ContentViewTest::toolbarButtonsHaveAccessibleNamesAndTabOrder()
{
    openWindow({QStringLiteral("Alpha")});
    QWidget* add = toolbarButton(m_window->addFeedAction());
    QWidget* remove = toolbarButton(m_window->deleteFeedAction());
    QCOMPARE(add->accessibleName(), QStringLiteral("Add Feed"));
    QCOMPARE(remove->accessibleName(), QStringLiteral("Delete Feed"));
    QVERIFY(!m_window->addFeedAction()->icon().isNull());
    QVERIFY(!m_window->deleteFeedAction()->icon().isNull());
    // Direct neighbours in the chain, with no other widget between them, in the order in which the
    // toolbar shows them.
    QCOMPARE(add->nextInFocusChain(), remove);
    QCOMPARE(m_window->sidebar()->accessibleName(), QStringLiteral("Feeds"));
    // Tab goes through the toolbar's buttons to the sidebar's filter, then into the sidebar.
    const auto nextTabStop = [](QWidget* from) {
        QWidget* next = from->nextInFocusChain();
        while (next && !(next->focusPolicy() & Qt::TabFocus)) {
            next = next->nextInFocusChain();
        }
        return next;
    };
    QWidget* refresh = toolbarButton(m_window->refreshAllAction());
    QCOMPARE(refresh->accessibleName(), QStringLiteral("Refresh All"));
    QCOMPARE(nextTabStop(remove), refresh);
    QCOMPARE(nextTabStop(refresh), m_window->feedFilter());
    QCOMPARE(nextTabStop(m_window->feedFilter()), m_window->sidebar());

    // Every button of the toolbar, its overflow button too, has a name for a screen reader.
    auto* toolbar = m_window->findChild<QToolBar*>(QStringLiteral("mainToolbar"));
    QVERIFY(toolbar);
    const QList<QAbstractButton*> buttons = toolbar->findChildren<QAbstractButton*>();
    // Adding, deleting and refreshing make three buttons; more than three shows that the overflow
    // button was found too.
    QVERIFY(buttons.size() > 3);
    for (QAbstractButton* button : buttons) {
        // Asks for the name as assistive technology gets it, which may come from somewhere other
        // than accessibleName().
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(button);
        QVERIFY(spoken);
        // A name of blanks alone counts as missing.
        QVERIFY2(!spoken->text(QAccessible::Name).trimmed().isEmpty(),
                 qPrintable(button->objectName()));
    }
}

void ContentViewTest::tabGoesFromTheSidebarToThePosts()
{
    openWindow({QStringLiteral("Alpha"), QStringLiteral("Bravo")});
    m_window->activateWindow();
    // Only an active window has a focus widget, so the check after this one would fail without the
    // wait.
    QTRY_VERIFY(m_window->isActiveWindow());
    QTRY_COMPARE(QApplication::focusWidget(), m_window->sidebar()); // focused from the start
    selectRow(0);
    selectRow(1); // the second post list must be in the chain too, not only the first
    auto* posts = qobject_cast<ui::PostListView*>(m_window->detailView());
    QVERIFY(posts);
    QTest::keyClick(m_window->sidebar(), Qt::Key_Tab);
    // Focus has to arrive on the list of cards inside the view, where the arrow keys are of use,
    // not on the view around it.
    QTRY_COMPARE(QApplication::focusWidget(), posts->cardList());
}

void ContentViewTest::windowTitleShowsTheFeedTitleAsStored()
{
    // "[*]" is Qt's mark for unsaved changes; in a feed's title it is just text.
    openWindow({QStringLiteral("Draft [*] notes")});
    selectRow(0);
    // The platform window exists only after showing. Its title is read because Qt resolves "[*]"
    // on the way there, while windowTitle() would return the text as it was set.
    QVERIFY(m_window->windowHandle());
    QCOMPARE(feedTitleShown(m_window->windowHandle()->title()),
             QStringLiteral("Draft [*] notes — Tramlo Feed"));
}

// Destroys a window while its downloads are under way and checks that the refresh left behind does
// no harm to the store or to a later refresh.
void ContentViewTest::aWindowClosedDuringItsRefreshPassLeavesItBehind()
{
    const QStringList titles{QStringLiteral("Alpha"), QStringLiteral("Bravo")};
    for (const QString& title : titles) {
        const QByteArray path = '/' + title.toUtf8() + ".xml";
        // Routed here and not through openWindow(), because the answers have to be slow and the
        // window has to belong to the test.
        m_fixture->server.route(path, [this, title](const LoopbackHttpServer::Request&) {
            m_requestOrder.append(title);
            auto response = tramlo::test::feedResponse(title, 3);
            // Long enough for the window to be destroyed between a request and its answer.
            response.delay = std::chrono::milliseconds(200);
            return response;
        });
        m_feeds.insert(title, m_fixture->storeFeed(title, path));
    }
    // Kept out of m_window, so that it can be destroyed at a chosen moment without the waiting
    // that cleanup() does.
    auto window = std::make_unique<ui::ContentView>(m_fixture->context(), *m_fixture->manager);
    window->show();
    QTRY_VERIFY(!m_requestOrder.isEmpty()); // the refreshes wait for their downloads
    window.reset();

    // A later refresh of the same feed is answered after the orphaned one; by then that one has
    // come back to a pass whose window is gone.
    sync::RSSManager other(*m_fixture->queue);
    // Set before the refresh, which reads and writes the feed's posts through this context.
    other.modelContext = &m_fixture->context();
    QCoro::waitFor(other.refreshFeed(m_feeds.value(QStringLiteral("Alpha"))));
    // One request from the pass that lost its window and one from the second manager.
    QTRY_COMPARE(m_requestOrder.count(QStringLiteral("Alpha")), 2);
    // Three and not six: storing the same document twice must not double its posts.
    QCOMPARE(m_fixture->context().fetchPosts(m_feeds.value(QStringLiteral("Alpha"))->id).size(),
             std::size_t(3));
}

// The class is declared in a .cpp with Q_OBJECT, so its .moc has to be included after it.
TRAMLO_TEST_MAIN(ContentViewTest)

#include "tst_window.moc"
