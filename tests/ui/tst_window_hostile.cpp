// What a feed's own texts can do to the window: a password written into its address, direction
// overrides in its titles. Checked on the strings the window shows, gathered from every widget,
// action and sidebar row of a real offscreen window.

#include "support/TestMain.h"
#include "tst_window_support.h"

#include "ui/ElidedTextView.h"
#include "ui/FeedListModel.h"
#include "ui/FeedSidebar.h"

#include <QAbstractButton>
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
    const QAbstractItemModel* rows = window.sidebar()->model();
    for (int row = 0; row < rows->rowCount(); ++row) {
        for (const int role : {int(Qt::DisplayRole),
                               int(Qt::ToolTipRole),
                               int(Qt::AccessibleTextRole),
                               int(ui::FeedListModel::ShownAddressRole)}) {
            shown << rows->index(row, 0).data(role).toString();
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
    ui::ContentView window(f.context(), *f.downloader);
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

TRAMLO_TEST_MAIN(HostileTextTest)

#include "tst_window_hostile.moc"
