// What a feed's own texts can do to the window: a password written into its address, direction
// overrides in its titles. Checked on the strings the window shows, gathered from every widget,
// action and sidebar row of a real offscreen window.

#include "support/TestMain.h"
#include "tst_window_support.h"

#include "ui/ElidedTextView.h"
#include "ui/FeedListModel.h"
#include "ui/FeedSidebar.h"
#include "ui/Toolkit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QLabel>
#include <QLineEdit>

using namespace Qt::StringLiterals;
using tramlo::test::WindowFixture;
namespace model = tramlo::model;
namespace ui = tramlo::ui;

namespace {

// Every text the window shows now: its title, each widget's text, tooltip and accessible texts,
// each action's, and each sidebar row's.
QStringList shownStrings(ui::ContentView& window)
{
    QStringList shown{window.windowTitle()};
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisible()) {
            continue;
        }
        shown << widget->toolTip() << widget->accessibleName() << widget->accessibleDescription();
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            shown << label->text();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            shown << button->text();
        } else if (const auto* field = qobject_cast<const QLineEdit*>(widget)) {
            shown << field->text() << field->placeholderText();
        } else if (const auto* elided = qobject_cast<const ui::ElidedTextView*>(widget)) {
            shown << elided->text();
        }
    }
    for (const QAction* action : window.findChildren<QAction*>()) {
        shown << action->text() << action->toolTip();
    }
    // The rows of the sidebar and of the cards, as their delegates draw and speak them.
    for (const QAbstractItemView* view : window.findChildren<QAbstractItemView*>()) {
        const QAbstractItemModel* rows = view->isVisible() ? view->model() : nullptr;
        for (int row = 0; rows && row < rows->rowCount(); ++row) {
            for (const int role : {int(Qt::DisplayRole),
                                   int(Qt::ToolTipRole),
                                   int(Qt::AccessibleTextRole),
                                   int(Qt::AccessibleDescriptionRole),
                                   int(ui::FeedListModel::ShownAddressRole)}) {
                shown << rows->index(row, 0).data(role).toString();
            }
        }
    }
    shown.removeAll(QString());
    return shown;
}

void selectFirstRow(ui::ContentView& window)
{
    ui::FeedSidebar* sidebar = window.sidebar();
    const QRect rect = sidebar->visualRect(sidebar->model()->index(0, 0));
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, rect.center());
    QTRY_VERIFY(window.selectedFeed() != nullptr);
}

} // namespace

class HostileTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:

    void init() { tramlo::test::failOnUnexpectedWarnings(); }

    void addressesAreShownWithoutTheirPassword();
    void titlesCannotReorderTheLineTheyAreIn();
    void isolatedTitlesAreBalanced_data();
    void isolatedTitlesAreBalanced();
};

// An imported feed without a title is named by its address, password and all; its refresh fails.
void HostileTextTest::addressesAreShownWithoutTheirPassword()
{
    WindowFixture f;
    f.server.route("/private.xml", {.status = 401});
    QUrl address = f.server.url("/private.xml");
    address.setUserName(u"alice"_s);
    address.setPassword(u"secret"_s);
    const model::FeedPtr feed = model::makeFeed(address.toString(), address.toString());
    f.context().insert(feed);
    QVERIFY(f.context().save());
    ui::ContentView window(f.context(), *f.manager);
    tramlo::test::showAndAwaitStartUpPass(window);
    selectFirstRow(window);

    const QStringList shown = shownStrings(window);

    QVERIFY2(shown.filter(u"secret"_s).isEmpty(),
             qPrintable(shown.filter(u"secret"_s).join(u'\n')));
    // The user name stays: the rows, the tooltip and the window title still say whose it is.
    QVERIFY2(shown.filter(u"alice@127.0.0.1"_s).size() >= 4, qPrintable(shown.join(u'\n')));
    QVERIFY(window.windowTitle().contains(u"alice@127.0.0.1"_s));
    QVERIFY(feed->url.contains(u"secret"_s)); // still what is fetched
    tramlo::test::closeAfterRefreshes(&window);
}

// U+202E RIGHT-TO-LEFT OVERRIDE, never closed: in a line of its own it reverses its own title
// ("gnp.exe" reads "exe.png"), inside a line it must not reach the rest of the line.
void HostileTextTest::titlesCannotReorderTheLineTheyAreIn()
{
    const QString feedTitle = u"\u202Eevil"_s;
    const QString postTitle = u"\u202Egnp.exe"_s;
    WindowFixture f;
    f.server.route("/feed.xml", {.status = 404}); // the stored titles stay
    const model::FeedPtr feed = f.storeFeed(feedTitle, "/feed.xml");
    f.context().insert(
        model::makePost(feed->id, postTitle, u"https://example.com/p"_s, std::nullopt, {}, 1));
    QVERIFY(f.context().save());
    ui::ContentView window(f.context(), *f.manager);
    tramlo::test::showAndAwaitStartUpPass(window);
    selectFirstRow(window);
    QTRY_VERIFY(shownStrings(window).contains(postTitle)); // its card is shown

    QVERIFY2(window.windowTitle().endsWith(u"\u2068\u202Eevil\u2069 — Tramlo Feed"_s),
             qPrintable(window.windowTitle()));
    // Wherever a title is part of a longer text, it is isolated.
    for (const QString& shown : shownStrings(window)) {
        if (!shown.contains(u'\u202E') || shown == feedTitle || shown == postTitle ||
            shown == feedTitle + u" stored post"_s) {
            continue;
        }
        const QString isolatedFeed = u'\u2068' + feedTitle + u'\u2069';
        const QString isolatedPost = u'\u2068' + postTitle + u'\u2069';
        QVERIFY2(shown.contains(isolatedFeed) || shown.contains(isolatedPost),
                 shown.toUtf8().toHex(' ').constData());
    }
    tramlo::test::closeAfterRefreshes(&window);
}

void HostileTextTest::isolatedTitlesAreBalanced_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("isolated");

    QTest::newRow("left to right throughout: as it is") << u"Harbour Notes"_s << u"Harbour Notes"_s;
    QTest::newRow("right-to-left letters")
        << u"\u05E9\u05DC\u05D5\u05DD"_s << u"\u2068\u05E9\u05DC\u05D5\u05DD\u2069"_s;
    QTest::newRow("an override left open") << u"\u202Eevil"_s << u"\u2068\u202Eevil\u2069"_s;
    QTest::newRow("a stray pop that would close ours early")
        << u"a\u2069\u202Eb"_s << u"\u2068a\u202Eb\u2069"_s;
    QTest::newRow("an isolate left open") << u"\u2067ab"_s << u"\u2068\u2067ab\u2069\u2069"_s;
    QTest::newRow("a line break") << u"a\n\u202Eb"_s << u"\u2068a \u202Eb\u2069"_s;
}

void HostileTextTest::isolatedTitlesAreBalanced()
{
    QFETCH(QString, title);
    QFETCH(QString, isolated);

    QCOMPARE(ui::isolatedTitle(title), isolated);
}

TRAMLO_TEST_MAIN(HostileTextTest)

#include "tst_window_hostile.moc"
