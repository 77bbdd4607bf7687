// The window's keys and menus beyond the basics: the sidebar's first key and focus, one-line
// addresses, the feed and card menus, find and the feed filter, the remembered layout, Quit over
// a modal, symbols of the intended kind, and titles of a megabyte.

#include "HangGuard.h"
#include "OpenedURLs.h"
#include "support/TestMain.h"
#include "tst_window_support.h"

#include "model/ModelContext.h"
#include "sync/RSSManager.h"
#include "ui/AddFeedSheet.h"
#include "ui/ContentView.h"
#include "ui/FeedListModel.h"
#include "ui/FeedSidebar.h"
#include "ui/PostListModel.h"
#include "ui/PostListView.h"
#include "ui/PostRowView.h"
#include "ui/Toolkit.h"
#include "ui/WindowLayout.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStyleFactory>
#include <QTest>

#include <memory>

using namespace tramlo;
using namespace Qt::StringLiterals;
using tramlo::test::OpenedURLs;
using tramlo::test::WindowFixture;

namespace {

// Drives a ContentView through keys, menus and text fields and reads the outcome from the store,
// the clipboard, the opened addresses and the widgets. init() makes a fixture for each test,
// openWindow() fills m_window, and selectAndShowPosts() leads on to the posts of one feed. Most
// menus are built as objects and their actions found by text and triggered, so no popup has to be
// open. Tests that need other feeds insert them in the context, save, and wait for the sidebar to
// follow.
QStringList actionTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        texts << (action->isSeparator() ? u"---"_s : test::menuText(*action));
    }
    return texts;
}

// Gives the first action with this text, or null when the menu has none; tests use the null to
// prove that an entry is absent.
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

// Some tests change things outside the window: the saved layout, the clipboard, the application's
// palette, the handler for addresses. init() removes the layout file, the palette and the handler
// are put back by guard objects, and the clipboard is cleared before each use.
class WindowActionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void firstKeyInTheSidebarChoosesTheFirstRow_data();
    void firstKeyInTheSidebarChoosesTheFirstRow();
    void focusedSidebarShowsItsFocusBeforeAnythingIsChosen();
    void feedAddressIsOneLineElidedInTheMiddle();
    void feedMenuCopiesTheAddressAndAsksBeforeDeleting();
    void menuKeysOpenTheMenus_data();
    void menuKeysOpenTheMenus();
    void cardMenuOpensAndCopiesTheLink();
    void withNoBrowserTheWindowSaysSoAndThePostStaysUnread();
    void findNarrowsThePostsIgnoringCaseAndAccents();
    void filterPlaceholderReadsInLightAndDark_data();
    void filterPlaceholderReadsInLightAndDark();
    void feedFilterNarrowsByTitleAndAddress_data();
    void feedFilterNarrowsByTitleAndAddress();
    void layoutIsRememberedAndClampedToTheScreen();
    void quitWorksOverTheSheetAndTheDeleteQuestion_data();
    void quitWorksOverTheSheetAndTheDeleteQuestion();
    void megabyteTitlesDoNotFreezeTheWindow();

private:
    // Stores feeds with these titles (each with one post) and shows the window.
    void openWindow(const QStringList& titles);
    ui::PostListView* selectAndShowPosts(int row);

    // Declared first and so destroyed last, after the window that works on its context.
    std::unique_ptr<WindowFixture> m_fixture;
    std::unique_ptr<ui::ContentView> m_window;
};

void WindowActionsTest::init()
{
    // Set before the fixture is built, so its warnings count too. A test that expects a warning
    // has to announce it beforehand.
    tramlo::test::failOnWindowWarnings();
    // A window saves its layout on the way out; without this, the size and selection of one test
    // would turn up in the next.
    QFile::remove(ui::windowLayoutPath());
    m_fixture = std::make_unique<WindowFixture>();
}

void WindowActionsTest::cleanup()
{
    // Refreshes still running are waited for while their window and store exist.
    tramlo::test::closeAfterRefreshes(m_window.get());
    m_window.reset();
    m_fixture.reset();
}

void WindowActionsTest::openWindow(const QStringList& titles)
{
    // m_window goes in empty and comes back holding the shown window.
    tramlo::test::openWindowOnFeeds(*m_fixture, m_window, titles);
}

// Selects through the window's own method and not with a click, for tests in which choosing is
// only the way to the posts. Returns null if the detail area does not show a post list afterwards.
ui::PostListView* WindowActionsTest::selectAndShowPosts(int row)
{
    auto* feeds = static_cast<ui::FeedListModel*>(m_window->sidebar()->model());
    // Row numbers are those of the list as shown now, in title order and after any filter.
    m_window->setSelectedFeed(feeds->feedAt(row));
    return qobject_cast<ui::PostListView*>(m_window->detailView());
}

void WindowActionsTest::firstKeyInTheSidebarChoosesTheFirstRow_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expectedRow");
    QTest::newRow("Down") << int(Qt::Key_Down) << 0;
    // With nothing chosen there is no row to move up from, so Up has to land on the first row just
    // as Down does.
    QTest::newRow("Up") << int(Qt::Key_Up) << 0;
    QTest::newRow("Home") << int(Qt::Key_Home) << 0;
    // The last of three rows, so the one key for which the first row would be wrong.
    QTest::newRow("End") << int(Qt::Key_End) << 2;
}

void WindowActionsTest::firstKeyInTheSidebarChoosesTheFirstRow()
{
    QFETCH(int, key);
    QFETCH(int, expectedRow);
    openWindow({u"Alpha"_s, u"Bravo"_s, u"Charlie"_s});
    m_window->activateWindow();
    // The sidebar must have the focus without a click, since a click would already choose a row.
    QTRY_COMPARE(QApplication::focusWidget(), m_window->sidebar());
    // Makes sure that the key below really is the first choice.
    QVERIFY(!m_window->selectedFeed());
    QTest::keyClick(m_window->sidebar(), Qt::Key(key));
    QVERIFY(m_window->selectedFeed());
    const auto* feeds = static_cast<ui::FeedListModel*>(m_window->sidebar()->model());
    QCOMPARE(m_window->selectedFeed(), feeds->feedAt(expectedRow));
    // Once something is chosen, Down moves on as usual.
    if (expectedRow == 0) {
        // Goes from row 0 to row 1. The End case is left out, as it is on the last row already.
        QTest::keyClick(m_window->sidebar(), Qt::Key_Down);
        QCOMPARE(m_window->selectedFeed(), feeds->feedAt(1));
    }
}

// Compares pictures of the same row with and without focus, since what matters is that a keyboard
// user can see where the focus is.
void WindowActionsTest::focusedSidebarShowsItsFocusBeforeAnythingIsChosen()
{
    openWindow({u"Alpha"_s, u"Bravo"_s});
    m_window->activateWindow();
    ui::FeedSidebar* sidebar = m_window->sidebar();
    QTRY_COMPARE(QApplication::focusWidget(), sidebar);
    // A chosen row would look different with and without focus anyway and so would prove nothing.
    QVERIFY(!m_window->selectedFeed());
    // Only the first row is compared, the one the first Down would choose, so the sign has to be
    // there.
    const QRect firstRow = sidebar->visualRect(sidebar->model()->index(0, 0));
    const QImage focused = sidebar->viewport()->grab(firstRow).toImage();
    // Takes the focus to another widget of the same window, so that the window stays active and
    // only the sidebar's focus differs.
    m_window->feedFilter()->setFocus();
    QTRY_VERIFY(!sidebar->hasFocus());
    const QImage unfocused = sidebar->viewport()->grab(firstRow).toImage();
    QVERIFY2(focused != unfocused, "the focused sidebar looks like the unfocused one");
}

void WindowActionsTest::feedAddressIsOneLineElidedInTheMiddle()
{
    openWindow({u"Alpha"_s});
    // 20 + 20 × 25 + 8 = 528 characters, far more than fit on one line of the sidebar.
    const QString longAddress =
        u"https://example.com/"_s + u"a-very-long-path-segment/"_s.repeated(20) + u"feed.xml"_s;
    m_fixture->context().insert(model::makeFeed(longAddress, u"Bravo"_s));
    QVERIFY(m_fixture->context().save());
    ui::FeedSidebar* sidebar = m_window->sidebar();
    QTRY_COMPARE(sidebar->model()->rowCount(), 2);
    // An address that wrapped would make this row higher than Alpha's, whose address is short.
    QTRY_COMPARE(sidebar->visualRect(sidebar->model()->index(1, 0)).height(),
                 sidebar->visualRect(sidebar->model()->index(0, 0)).height());
    // The row may shorten the address, but the tooltip has to give all of it.
    QCOMPARE(sidebar->model()->index(1, 0).data(Qt::ToolTipRole).toString(), longAddress);
}

void WindowActionsTest::feedMenuCopiesTheAddressAndAsksBeforeDeleting()
{
    openWindow({u"Alpha"_s, u"Bravo"_s});
    const auto* feeds = static_cast<ui::FeedListModel*>(m_window->sidebar()->model());
    const model::FeedPtr bravo = feeds->feedAt(1);
    // The caller owns the returned menu, so it is held here and destroyed with the test.
    std::unique_ptr<QMenu> menu(m_window->feedMenu(bravo));
    QVERIFY(menu);
    QVERIFY(actionTexts(*menu).contains(u"Copy Feed Address"_s));
    // Deleting comes last, away from the harmless entries, and its "…" tells that a question
    // follows.
    QCOMPARE(actionTexts(*menu).last(), u"Delete Feed…"_s);

    // Emptied first, so that text left by something else cannot pass for the copy.
    QGuiApplication::clipboard()->clear();
    actionNamed(*menu, u"Copy Feed Address"_s)->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), bravo->url);

    // "Open Home Page" only when the document named one: not for a feed never read.
    const model::FeedPtr plain = model::makeFeed(u"https://example.com/plain.xml"_s, u"Plain"_s);
    m_fixture->context().insert(plain);
    QVERIFY(m_fixture->context().save());
    std::unique_ptr<QMenu> withoutHome(m_window->feedMenu(plain));
    QVERIFY(!actionNamed(*withoutHome, u"Open Home Page"_s));
    // Gives the same feed a home page after the first menu was made.
    m_fixture->context().update(
        plain, [](model::Feed& feed) { feed.homePage = u"https://example.com/bravo-home"_s; });
    // Built again, because a menu has the entries that fitted the feed when it was made.
    std::unique_ptr<QMenu> withHome(m_window->feedMenu(plain));
    QAction* home = actionNamed(*withHome, u"Open Home Page"_s);
    QVERIFY(home);
    // Catches the addresses that would otherwise start a browser; made just before the trigger, so
    // it holds only this one.
    OpenedURLs opened;
    home->trigger();
    QCOMPARE(opened.urls, QList<QUrl>{QUrl(u"https://example.com/bravo-home"_s)});

    // Deleting from the menu of a row that is not selected asks about that row's feed.
    m_window->setSelectedFeed(feeds->feedAt(0));
    actionNamed(*menu, u"Delete Feed…"_s)->trigger();
    // Alpha was selected, but the menu belongs to Bravo. The selection moves there first, so the
    // question and the detail area are about the same feed.
    QCOMPARE(m_window->selectedFeed(), bravo);
    QVERIFY(m_window->deleteConfirmation());
    m_window->deleteConfirmation()->reject();
    // Alpha, Bravo and Plain: the rejected question deleted none of them.
    QCOMPARE(m_fixture->context().fetchFeeds().size(), std::size_t(3));
}

void WindowActionsTest::menuKeysOpenTheMenus_data()
{
    QTest::addColumn<bool>("onCards");
    QTest::addColumn<QKeyCombination>("keys");
    QTest::newRow("sidebar, Menu key") << false << QKeyCombination(Qt::Key_Menu);
    QTest::newRow("sidebar, Shift+F10") << false << QKeyCombination(Qt::SHIFT | Qt::Key_F10);
    QTest::newRow("cards, Menu key") << true << QKeyCombination(Qt::Key_Menu);
    QTest::newRow("cards, Shift+F10") << true << QKeyCombination(Qt::SHIFT | Qt::Key_F10);
}

// Presses the key on the sidebar or on the cards and checks that the right menu opens, next to the
// item and not at the pointer.
void WindowActionsTest::menuKeysOpenTheMenus()
{
    QFETCH(bool, onCards);
    QFETCH(QKeyCombination, keys);
    openWindow({u"Alpha"_s});
    m_window->activateWindow();
    QWidget* target = m_window->sidebar();
    if (onCards) {
        ui::PostListView* posts = selectAndShowPosts(0);
        QVERIFY(posts);
        // The posts may arrive after the view does, and without them there is no index to make
        // current.
        QTRY_VERIFY(posts->hasPosts());
        // A menu opened from the keyboard has no pointer position to go by, so the current item
        // decides what it is for.
        posts->cardList()->setCurrentIndex(posts->postModel()->index(0));
        target = posts->cardList();
    } else {
        // Sets the row the key will act on; nothing has been chosen since the window opened.
        m_window->sidebar()->setCurrentIndex(m_window->sidebar()->model()->index(0, 0));
    }
    target->setFocus();
    QTest::keyClick(target, keys.key(), keys.keyboardModifiers());
    // The key press has to return while the menu is open. A menu run with exec() would hold the
    // test inside keyClick() and never reach this line.
    QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(actionTexts(*menu).contains(onCards ? u"Copy Link"_s : u"Copy Feed Address"_s));
    // Shown at the item, inside the list, not wherever the pointer is.
    QVERIFY(target->rect().contains(target->mapFromGlobal(menu->pos())));
    // An open popup would go on taking the input meant for whatever comes next.
    menu->close();
}

void WindowActionsTest::cardMenuOpensAndCopiesTheLink()
{
    openWindow({u"Alpha"_s});
    ui::PostListView* posts = selectAndShowPosts(0);
    QVERIFY(posts);
    QTRY_VERIFY(posts->hasPosts());
    const model::PostPtr post = posts->postModel()->post(0);
    // Asked for directly at the card's index, with no key press or popup, and owned by the test.
    std::unique_ptr<QMenu> menu(posts->cardList()->contextMenuFor(posts->postModel()->index(0)));
    QVERIFY(menu);
    // Only the first two entries are fixed here; others may follow them.
    QCOMPARE(actionTexts(*menu).mid(0, 2), (QStringList{u"Open Link"_s, u"Copy Link"_s}));
    QGuiApplication::clipboard()->clear();
    actionNamed(*menu, u"Copy Link"_s)->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), post->link);
    OpenedURLs opened;
    actionNamed(*menu, u"Open Link"_s)->trigger();
    // Exactly one address, so the link was not opened twice.
    QCOMPARE(opened.urls, QList<QUrl>{QUrl(post->link)});
}

// A handler that cannot take the address stands for a desktop with no browser to start.
class NoBrowser : public QObject
{
public:
    // Qt calls the named slot for every https address. There is no such slot, so the call fails
    // and openUrl() reports false.
    NoBrowser() { QDesktopServices::setUrlHandler(u"https"_s, this, "noSuchSlot"); }

    // Later tests need the usual handling back, and Qt must not keep a pointer to an object that
    // is gone.
    ~NoBrowser() override { QDesktopServices::unsetUrlHandler(u"https"_s); }
};

void WindowActionsTest::withNoBrowserTheWindowSaysSoAndThePostStaysUnread()
{
    openWindow({u"Alpha"_s});
    ui::PostListView* posts = selectAndShowPosts(0);
    QVERIFY(posts);
    QTRY_VERIFY(posts->hasPosts());
    const model::PostPtr post = posts->postModel()->post(0);
    // The check at the end means something only if the post starts out unread.
    QVERIFY(!post->isRead);
    std::unique_ptr<QMenu> menu(posts->cardList()->contextMenuFor(posts->postModel()->index(0)));
    NoBrowser noBrowser;
    // The failed call makes Qt warn, and init() turns warnings into failures, so this one is
    // announced before the trigger.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"No such method"_s));
    actionNamed(*menu, u"Open Link"_s)->trigger();
    QMessageBox* alert = posts->linkFailure();
    QVERIFY(alert);
    QCOMPARE(alert->text(), u"No browser could be opened for this link."_s);
    // A link that nobody could open has not been read.
    QVERIFY(!post->isRead);
    QGuiApplication::clipboard()->clear();
    QAbstractButton* copy = nullptr;
    for (QAbstractButton* button : alert->buttons()) {
        // A button's text may carry "&" for its shortcut letter: "&Copy Link" has to match as
        // well.
        if (QString(button->text()).remove(u'&') == u"Copy Link"_s) {
            copy = button;
        }
    }
    QVERIFY(copy);
    copy->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), post->link);
    // Looks in the store too and not just at the post object. The first half keeps front() from
    // being called when the feed is gone.
    QVERIFY(!m_fixture->context().feed(post->feedID) ||
            !m_fixture->context().fetchPosts(post->feedID).front()->isRead);
}

void WindowActionsTest::findNarrowsThePostsIgnoringCaseAndAccents()
{
    openWindow({u"Alpha"_s});
    const model::FeedPtr feed = m_fixture->context().fetchFeeds().front();
    auto& context = m_fixture->context();
    // Matches by its title: "Crème" has to be found by "creme", and "Café" by "CAFE".
    context.insert(model::makePost(
        feed->id, u"Café Crème"_s, u"https://example.com/c"_s, std::nullopt, u"Coffee"_s, 10));
    // Matches "creme" only in its description, which shows that the search goes beyond titles.
    context.insert(model::makePost(
        feed->id, u"Tea"_s, u"https://example.com/t"_s, std::nullopt, u"A CRÈME brûlée"_s, 11));
    QVERIFY(context.save());
    ui::PostListView* posts = selectAndShowPosts(0);
    QVERIFY(posts);
    // The two posts added above and three that the feed has by then.
    QTRY_COMPARE(posts->postModel()->rowCount(), 5);
    m_window->activateWindow();
    // Hidden at first, so that its appearance below is the work of the key.
    QVERIFY(!posts->searchField()->isVisible());

    // Sent to the window and not to the field, since Find has to work wherever the focus is.
    QTest::keySequence(m_window.get(), QKeySequence::Find);
    QVERIFY(posts->searchField()->isVisible());
    QTRY_VERIFY(posts->searchField()->hasFocus());
    QTest::keyClicks(posts->searchField(), u"creme"_s);
    QCOMPARE(posts->postModel()->rowCount(), 2); // a title and a description match
    // Replaces what was typed, where further key clicks would only add to it.
    posts->searchField()->setText(u"CAFE"_s);
    QCOMPARE(posts->postModel()->rowCount(), 1);
    QCOMPARE(posts->postModel()->post(0)->title, u"Café Crème"_s);

    posts->searchField()->setText(u"nothing like it"_s);
    QCOMPARE(posts->postModel()->rowCount(), 0);
    QVERIFY(posts->placeholder()->isVisible());
    QCOMPARE(posts->placeholder()->title(), u"No Results"_s);

    // Escape does three things at once: it hides the field, empties it and so brings back all five
    // posts. Text left in a hidden field would filter without anyone seeing why.
    QTest::keyClick(posts->searchField(), Qt::Key_Escape);
    QVERIFY(!posts->searchField()->isVisible());
    QCOMPARE(posts->searchField()->text(), QString());
    QCOMPARE(posts->postModel()->rowCount(), 5);
    QVERIFY(!posts->placeholder()->isVisible());
}

void WindowActionsTest::filterPlaceholderReadsInLightAndDark_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The colours the field paints with: its placeholder (composed over the field as drawn, should it
// be translucent) against its background.
void WindowActionsTest::filterPlaceholderReadsInLightAndDark()
{
    QFETCH(bool, dark);
    openWindow({u"Alpha"_s});
    // Filled only in the dark case. Being a local object, it restores the palette even when a
    // failed check leaves the test early.
    std::optional<QScopeGuard<std::function<void()>>> guard;
    if (dark) {
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
        palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
        palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
        palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
        // Half translucent, so the colour seen depends on the background, which is why the two are
        // blended below before they are measured.
        palette.setColor(QPalette::PlaceholderText, QColor(0xee, 0xee, 0xee, 0x80));
        // As a dark desktop gives it: the application's palette.
        const QPalette before = QApplication::palette();
        QApplication::setPalette(palette);
        guard.emplace([before] { QApplication::setPalette(before); });
        // The new palette reaches the field through events, so the colours may be read only after
        // this.
        QTRY_VERIFY(m_window->feedFilter()->palette().color(QPalette::Base).lightnessF() < 0.5);
    }
    const QPalette& field = m_window->feedFilter()->palette();
    const QColor background = field.color(QPalette::Base);
    const QColor placeholder = field.color(QPalette::PlaceholderText);
    // Blends one channel: 0xee at alpha 0x80 over 0x1e gives 238 × 0.502 + 30 × 0.498, about 134.
    // At full alpha the background drops out.
    const auto over = [alpha = placeholder.alphaF()](float top, float bottom) {
        return top * alpha + bottom * (1 - alpha);
    };
    const QColor drawn = QColor::fromRgbF(over(placeholder.redF(), background.redF()),
                                          over(placeholder.greenF(), background.greenF()),
                                          over(placeholder.blueF(), background.blueF()));
    // Measures the blended colour, since the raw one would promise more contrast than is seen. On
    // failure the message names both colours and the ratio.
    QVERIFY2(ui::contrastRatio(drawn, background) >= 4.5,
             qPrintable(u"%1 on %2: %3"_s.arg(drawn.name(), background.name())
                            .arg(ui::contrastRatio(drawn, background))));
    // Guards the test itself: each case must really have run on a background of its own kind.
    QCOMPARE(background.lightnessF() < 0.5, dark);
    QCOMPARE(m_window->feedFilter()->placeholderText(), u"Filter Feeds"_s);
}

void WindowActionsTest::feedFilterNarrowsByTitleAndAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("shown");
    // Typing nothing leaves all three feeds, so this row also checks that an untouched filter
    // hides none.
    QTest::newRow("empty shows all") << QString() << QStringList{u"Bravo"_s, u"Zulu"_s, u"Ärzte"_s};
    QTest::newRow("title, any case") << u"bRaV"_s << QStringList{u"Bravo"_s};
    QTest::newRow("title, without accents") << u"arzte"_s << QStringList{u"Ärzte"_s};
    // Only the address of Zulu contains this text, and no title does.
    QTest::newRow("address") << u"zulu-path"_s << QStringList{u"Zulu"_s};
    QTest::newRow("nothing") << u"xyzzy"_s << QStringList{};
}

void WindowActionsTest::feedFilterNarrowsByTitleAndAddress()
{
    QFETCH(QString, text);
    QFETCH(QStringList, shown);
    openWindow({u"Ärzte"_s, u"Bravo"_s});
    // Inserted by hand, because the "address" case needs an address with text that is not in the
    // title.
    m_fixture->context().insert(model::makeFeed(u"https://example.com/zulu-path/x"_s, u"Zulu"_s));
    QVERIFY(m_fixture->context().save());
    QTRY_COMPARE(m_window->sidebar()->model()->rowCount(), 3);
    const auto* feeds = static_cast<ui::FeedListModel*>(m_window->sidebar()->model());
    // Found by title and not by row, as the place of "Ärzte" in the order is not fixed here.
    model::FeedPtr bravo;
    for (int row = 0; row < feeds->rowCount(); ++row) {
        if (feeds->feedAt(row)->title == u"Bravo"_s) {
            bravo = feeds->feedAt(row);
        }
    }
    // Selected before the filter is typed, so that some cases can hide the selected feed.
    m_window->setSelectedFeed(bravo);
    QCOMPARE(bravo->title, u"Bravo"_s);

    QTest::keyClicks(m_window->feedFilter(), text);
    QStringList titles;
    for (int row = 0; row < feeds->rowCount(); ++row) {
        titles << feeds->feedAt(row)->title;
    }
    titles.sort(); // the store's order of accented titles is not the point here
    // Both lists are sorted in the same way, so only which feeds are shown counts.
    shown.sort();
    QCOMPARE(titles, shown);
    // A feed only filtered out stays shown in the detail area, and the sidebar says so.
    QCOMPARE(m_window->selectedFeed(), bravo);
    // Visible exactly when Bravo is filtered out: for "arzte", "zulu-path" and "xyzzy", but not
    // for "bRaV" or an empty filter.
    QCOMPARE(m_window->filterNote()->isVisible(), !shown.contains(u"Bravo"_s));
    QCOMPARE(m_window->filterNote()->text(), u"The selected feed is hidden by the filter"_s);
    // Emptying the filter has to bring back every feed and take the note away.
    m_window->feedFilter()->clear();
    QCOMPARE(feeds->rowCount(), 3);
    QVERIFY(!m_window->filterNote()->isVisible());
}

// Goes through two restarts: one has to bring back size, place, divider and selection as they
// were, and the other starts from a place that is not on the screen.
void WindowActionsTest::layoutIsRememberedAndClampedToTheScreen()
{
    openWindow({u"Alpha"_s, u"Bravo"_s});
    const auto* feeds = static_cast<ui::FeedListModel*>(m_window->sidebar()->model());
    const model::FeedPtr bravo = feeds->feedAt(1);
    m_window->setSelectedFeed(bravo);
    m_window->resize(720, 500);
    m_window->move(40, 30);
    // 330 + 390 = 720, the width set above, and 330 differs from the 300 a sidebar starts with.
    m_window->splitter()->setSizes({330, 390});
    QTRY_COMPARE(m_window->splitter()->sizes().value(0), 330);
    QTRY_COMPARE(m_window->size(), QSize(720, 500));
    // Taken once the sizes have settled, so it is the geometry that will be saved.
    const QRect kept = m_window->geometry();
    m_window->close();
    m_window.reset(); // saves on the way out, as quitting does

    // Does what a start of the application does: a new window on the same store, with the layout
    // restored before it is shown.
    auto reopen = [this] {
        m_window = std::make_unique<ui::ContentView>(m_fixture->context(), *m_fixture->manager);
        ui::restoreWindowLayout(*m_window);
    };
    reopen();
    // Right even before show(), so the window does not appear in one place and jump to another.
    QCOMPARE(m_window->geometry(), kept);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The window is destroyed shortly after this, so its refreshes have to be over first.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->rssManager().isLoading(), 20000); // the start-up pass
    QCOMPARE(m_window->splitter()->sizes().value(0), 330);
    QCOMPARE(m_window->selectedFeed(), bravo);
    // Gone before the file is edited: its own save on the way out would overwrite the value
    // written below.
    m_window.reset();

    // A place kept from a larger or since removed screen is brought back onto this one.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    {
        // In a block of its own, because QSettings writes its changes at the latest when it is
        // destroyed, and the next window has to read them.
        QSettings settings(ui::windowLayoutPath(), QSettings::IniFormat);
        // 5000 beyond the right edge, 4000 above the top and three screens wide, so that moving
        // alone cannot make it fit.
        settings.setValue(u"window/geometry"_s,
                          QRect(screen.right() + 5000, -4000, screen.width() * 3, 500));
    }
    reopen();
    // The whole window has to be inside, so it must have been both moved and made narrower.
    QVERIFY2(screen.contains(m_window->geometry()),
             qPrintable(u"%1,%2 %3x%4"_s.arg(m_window->x())
                            .arg(m_window->y())
                            .arg(m_window->width())
                            .arg(m_window->height())));
}

void WindowActionsTest::quitWorksOverTheSheetAndTheDeleteQuestion_data()
{
    QTest::addColumn<bool>("overTheSheet");
    QTest::newRow("add-feed sheet") << true;
    QTest::newRow("delete question") << false;
}

void WindowActionsTest::quitWorksOverTheSheetAndTheDeleteQuestion()
{
    QFETCH(bool, overTheSheet);
    openWindow({u"Alpha"_s});
    // Stands for the application's Quit; it is only watched, and nothing here ends the program.
    QAction quit(u"Quit"_s);
    quit.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Makes the shortcut work in the window itself. A modal on top is another window, so the
    // window is told of the action separately as well.
    m_window->addAction(&quit);
    m_window->setQuitAction(&quit);
    QSignalSpy quitting(&quit, &QAction::triggered);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QWidget* modal = nullptr;
    if (overTheSheet) {
        m_window->showAddFeed();
        modal = m_window->addFeedSheet();
    } else {
        // The delete question needs a selected feed; without one deleteFeed() opens nothing, and
        // the check for the modal fails.
        selectAndShowPosts(0);
        m_window->deleteFeed();
        modal = m_window->deleteConfirmation();
    }
    QVERIFY(modal);
    // The key goes to the active window, so it has to be the modal by then and not the window
    // below.
    QVERIFY(QTest::qWaitForWindowActive(modal));
    QTest::keySequence(QApplication::activeWindow(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Exactly once: not swallowed by the modal, and not sent twice by the window and the modal
    // both knowing the action.
    QCOMPARE(quitting.count(), 1);
    // Called by name, since the pointer is a plain QWidget that may be the sheet or the question.
    QMetaObject::invokeMethod(modal, "reject");
}

void WindowActionsTest::megabyteTitlesDoNotFreezeTheWindow()
{
    // No break point anywhere: the worst case for line breaking and shaping.
    const QString huge = u"W"_s.repeated(1 << 20);
    // Covers everything down to the end of the test: building the window, layout, painting and the
    // delete question share the 60 seconds.
    tramlo::test::HangGuard guard("showing a feed and a post titled with 1 MB",
                                  std::chrono::seconds(60));
    // The store is filled before the window is built, so the very first list already has to deal
    // with the long title.
    auto& context = m_fixture->context();
    const model::FeedPtr feed = model::makeFeed(u"https://example.com/huge"_s, huge);
    context.insert(feed);
    context.insert(
        model::makePost(feed->id, huge, u"https://example.com/p"_s, std::nullopt, u"Text"_s, 0));
    QVERIFY(context.save());
    m_window = std::make_unique<ui::ContentView>(context, *m_fixture->manager);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Puts the title into the window title and the post's title into a card, the two further
    // places where it has to be cut.
    ui::PostListView* posts = selectAndShowPosts(0);
    QVERIFY(posts);
    QTRY_VERIFY(posts->hasPosts());
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Layout alone could pass while painting hangs; this forces both within the time limit.
    m_window->grab(); // every part painted once

    // What is laid out is bounded; what is stored stays whole.
    QVERIFY(m_window->windowTitle().size() < ui::titleLayoutLimit + 50);
    // The "…" character, which shows that the title was cut and not just dropped.
    QVERIFY(m_window->windowTitle().contains(QChar(0x2026)));
    const auto* title = posts->cardList()->findChild<ui::ElidedTextView*>(u"title"_s);
    QVERIFY(title);
    // As many characters as the limit allows and one more for the "…".
    QCOMPARE(title->text().size(), ui::titleLayoutLimit + 1);
    // All 1,048,576 characters are still in the store; only the display is shortened.
    QCOMPARE(context.fetchPosts(feed->id).front()->title.size(), huge.size());
    // The question names the feed too, so it also has to open with the long title within the time
    // limit.
    m_window->deleteFeed();
    QVERIFY(m_window->deleteConfirmation());
    // Closes the question, so that cleanup() does not have to end the window below an open modal.
    m_window->deleteConfirmation()->reject();
}

TRAMLO_TEST_MAIN(WindowActionsTest)

#include "tst_window_actions.moc"
