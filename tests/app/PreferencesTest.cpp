/*
 * Checks that a setting chosen in the dialog or in a feed's menu travels through the app's
 * preferences into the refresh schedule, the history rule and the settings file, and is still
 * there after a restart. Tests that need the app build it with openApp() on a store in a temporary
 * folder. Resetting m_app and calling openApp() again is the restart, as neither step removes that
 * folder or the settings file. The settings file has one path for the whole run, so init() and
 * cleanup() both delete it. The other tests drive the edit actions, the shortcuts window and the
 * About box on the live app.
 */
#include "PreferencesTest.h"

#include "app/SyncController.h"
#include "app/TextEditCommands.h"
#include "model/Store.h"
#include "sync/RSSManager.h"
#include "ui/ContentView.h"
#include "ui/FeedSidebar.h"
#include "ui/PreferencesDialog.h"
#include "ui/ShortcutsWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using tramlo::app::Tramlo_FeedApp;
using tramlo::ui::Preferences;

namespace {

// Compares the text without its mnemonic mark, so "&Manually" is found as "Manually". Submenus
// aren't searched, and null comes back when nothing fits, so a caller that uses the result at once
// relies on the entry being there.
QAction* itemNamed(const QMenu& menu, const QString& plain)
{
    for (QAction* action : menu.actions()) {
        if (QString(action->text()).remove(u'&') == plain) {
            return action;
        }
    }
    return nullptr;
}

// Walks the menus depth first in the order they show. An entry that opens a submenu is followed,
// not listed itself, and one without keys is left out; the order matters because the shortcuts
// test compares whole lists.
void collectKeyed(const QMenu& menu, QStringList& out)
{
    for (const QAction* action : menu.actions()) {
        if (action->menu()) {
            collectKeyed(*action->menu(), out);
        } else if (!action->shortcuts().isEmpty()) {
            out << tramlo::ui::ShortcutsWindow::commandName(*action);
        }
    }
}

} // namespace

void PreferencesTest::initTestCase()
{
    Tramlo_FeedApp::configureApplication();
}

void PreferencesTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QFile::remove(tramlo::ui::preferencesPath());
}

void PreferencesTest::cleanup()
{
    // The app goes before the folder that holds its store, and the settings file goes last, after
    // anything the app may write on its way out.
    m_app.reset();
    m_dir.reset();
    QFile::remove(tramlo::ui::preferencesPath());
}

void PreferencesTest::openApp()
{
    // The new app is built before the assignment destroys an old one, so a test that restarts
    // resets m_app first; otherwise two would exist at once.
    m_app = std::make_unique<Tramlo_FeedApp>();
    QString error;
    QVERIFY2(m_app->open(m_dir->filePath(u"feeds.sqlite"_s), error), qPrintable(error));
}

void PreferencesTest::settingsFileValuesOrTheDefaults_data()
{
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QString>("keep");
    QTest::addColumn<int>("expectedMinutes"); // -1: manually
    QTest::addColumn<int>("expectedDays");    // -1: forever

    QTest::newRow("nothing written") << QString() << QString() << 60 << 30;
    QTest::newRow("offered values") << u"15"_s << u"90"_s << 15 << 90;
    QTest::newRow("manually, forever") << u"manual"_s << u"forever"_s << -1 << -1;
    // 7 and 365 are numbers but not among the choices, so each falls back to its own default.
    QTest::newRow("values not offered") << u"7"_s << u"365"_s << 60 << 30;
    QTest::newRow("not numbers") << u"often"_s << u"-"_s << 60 << 30;
}

void PreferencesTest::settingsFileValuesOrTheDefaults()
{
    QFETCH(QString, interval);
    QFETCH(QString, keep);
    QFETCH(int, expectedMinutes);
    QFETCH(int, expectedDays);
    {
        // The block ends the QSettings object, which writes the file, before readPreferences()
        // opens it.
        QSettings settings(tramlo::ui::preferencesPath(), QSettings::IniFormat);
        if (!interval.isEmpty()) {
            settings.setValue(u"refresh/interval"_s, interval);
        }
        if (!keep.isEmpty()) {
            settings.setValue(u"history/keepReadPosts"_s, keep);
        }
        settings.setValue(u"refresh/feeds/not-an-id"_s, u"15"_s);
    }
    const Preferences read = tramlo::ui::readPreferences();
    QCOMPARE(read.refreshInterval ? int(read.refreshInterval->count()) : -1, expectedMinutes);
    QCOMPARE(read.keepReadPosts ? int(read.keepReadPosts->count()) : -1, expectedDays);
    QVERIFY(read.feedIntervals.isEmpty());
    // What is written reads back the same.
    Preferences changed = read;
    changed.showInTray = !changed.showInTray;
    // An entry without a value (manually) is not the same as a missing entry, so it has to survive
    // the round trip just as the 120 minutes do.
    changed.feedIntervals.insert(QUuid::createUuid(), std::nullopt);
    changed.feedIntervals.insert(QUuid::createUuid(), 120min);
    tramlo::ui::writePreferences(changed);
    QCOMPARE(tramlo::ui::readPreferences(), changed);
}

void PreferencesTest::aChangeInTheDialogAppliesAtOnceAndIsKept()
{
    openApp();
    m_app->show();
    QCOMPARE(m_app->window().rssManager().schedule().defaultInterval,
             tramlo::sync::RefreshSchedule::Interval(60min));
    m_app->preferencesAction().trigger();
    tramlo::ui::PreferencesDialog* dialog = m_app->preferencesDialog();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->refreshChoice()->currentText(), u"Every Hour"_s);
    QCOMPARE(dialog->keepChoice()->currentText(), u"For 30 Days"_s);

    dialog->refreshChoice()->setCurrentIndex(dialog->refreshChoice()->findData(15));
    // No OK to press: the manager's timer already ticks every 15 minutes.
    QCOMPARE(m_app->window().rssManager().schedule().defaultInterval,
             tramlo::sync::RefreshSchedule::Interval(15min));
    QCOMPARE(m_app->window().rssManager().updateTimer()->interval(), 15 * 60 * 1000);
    QCOMPARE(m_app->syncController().interval(),
             std::chrono::milliseconds(15min)); // an account too
    dialog->refreshChoice()->setCurrentIndex(dialog->refreshChoice()->count() - 1); // Manually
    QVERIFY(!m_app->window().rssManager().updateTimer()->isActive());

    // The keep period the history rule of the next merge reads.
    auto& context = m_app->store().mainContext();
    QCOMPARE(context.historyRule().keepPeriod, std::optional(std::chrono::days(30)));
    dialog->keepChoice()->setCurrentIndex(dialog->keepChoice()->findData(7));
    QCOMPARE(m_app->preferences().keepReadPosts, std::optional(std::chrono::days(7)));
    QCOMPARE(context.historyRule().keepPeriod, std::optional(std::chrono::days(7)));
    dialog->keepChoice()->setCurrentIndex(dialog->keepChoice()->count() - 1);
    QCOMPARE(m_app->preferences().keepReadPosts, std::optional<std::chrono::days>());
    QCOMPARE(context.historyRule().keepPeriod, std::optional<std::chrono::days>());
    dialog->notificationsBox()->setChecked(false);
    dialog->loadImagesBox()->setChecked(false);
    QVERIFY(!m_app->preferences().showNotifications);
    // Read from the file by a fresh QSettings: the setting has to be written while the dialog is
    // still open, not when it closes.
    QCOMPARE(QSettings(tramlo::ui::preferencesPath(), QSettings::IniFormat)
                 .value(u"reading/loadImages"_s)
                 .toBool(),
             false);

    dialog->close();
    m_app.reset();
    openApp(); // the next run starts with them
    QCOMPARE(m_app->preferences().refreshInterval, tramlo::ui::RefreshInterval());
    QCOMPARE(m_app->preferences().keepReadPosts, std::optional<std::chrono::days>());
    QVERIFY(!m_app->preferences().showNotifications);
    QCOMPARE(m_app->window().rssManager().schedule().defaultInterval,
             tramlo::sync::RefreshSchedule::Interval());
    QCOMPARE(m_app->store().mainContext().historyRule().keepPeriod,
             std::optional<std::chrono::days>()); // applied at the start too
}

void PreferencesTest::aFeedsMenuGivesItsOwnIntervalAndTakesItBack()
{
    openApp();
    auto& context = m_app->store().mainContext();
    const auto feed = tramlo::model::makeFeed(u"http://127.0.0.1:9/feed.xml"_s, u"Notes"_s);
    context.insert(feed);
    QVERIFY(context.save());

    // Builds the feed's menu afresh, so its check marks are those of the present settings. It goes
    // through m_app each time because `context` refers into the first app, which the restart
    // destroys. The caller deletes the menu and must not use the submenu after that; the submenu
    // is null when the entry is missing.
    const auto everyMenu = [&] {
        QMenu* menu = m_app->window().feedMenu(m_app->store().mainContext().feed(feed->id));
        QAction* every = itemNamed(*menu, u"Refresh Every"_s);
        return std::pair(menu, every ? every->menu() : nullptr);
    };
    auto [menu, every] = everyMenu();
    QVERIFY(every);
    QCOMPARE(every->actions().first()->text().remove(u'&'), u"Use the Default (Every Hour)"_s);
    QVERIFY(every->actions().first()->isChecked());
    itemNamed(*every, u"Every 15 Minutes"_s)->trigger();
    delete menu;
    QCOMPARE(m_app->window().rssManager().schedule().intervalFor(feed->id),
             tramlo::sync::RefreshSchedule::Interval(15min));
    QCOMPARE(m_app->preferences().intervalFor(feed->id), tramlo::ui::RefreshInterval(15min));

    m_app.reset();
    openApp(); // kept by the feed's id
    std::tie(menu, every) = everyMenu();
    QVERIFY(itemNamed(*every, u"Every 15 Minutes"_s)->isChecked());
    QVERIFY(!every->actions().first()->isChecked());
    // Manually is a choice of its own: the schedule then gives no interval for this feed, although
    // the default is still 60 minutes.
    itemNamed(*every, u"Manually"_s)->trigger();
    QCOMPARE(m_app->window().rssManager().schedule().intervalFor(feed->id),
             tramlo::sync::RefreshSchedule::Interval());
    delete menu;
    std::tie(menu, every) = everyMenu();
    every->actions().first()->trigger(); // "Use the Default"
    delete menu;
    // Using the default removes the feed's entry instead of storing 60 in it; the 60 minutes below
    // come from the default.
    QVERIFY(!m_app->preferences().feedIntervals.contains(feed->id));
    QCOMPARE(m_app->window().rssManager().schedule().intervalFor(feed->id),
             tramlo::sync::RefreshSchedule::Interval(60min));
}

void PreferencesTest::editCommandsActOnTheFocusedTextOnly()
{
    openApp();
    m_app->show();
    QVERIFY(QTest::qWaitForWindowActive(&m_app->window()));
    tramlo::app::TextEditCommands& edit = m_app->textCommands();
    QLineEdit* field = m_app->window().feedFilter();

    m_app->window().sidebar()->setFocus();
    QTRY_VERIFY(!field->hasFocus());
    edit.update();
    for (QAction* item :
         {edit.undo(), edit.redo(), edit.cut(), edit.copy(), edit.paste(), edit.selectAll()}) {
        QVERIFY2(!item->isEnabled(), qPrintable(item->text())); // no text has the focus
    }

    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClicks(field, u"tech"_s);
    edit.update();
    QVERIFY(edit.selectAll()->isEnabled());
    QVERIFY(!edit.copy()->isEnabled()); // nothing selected yet
    edit.selectAll()->trigger();
    QCOMPARE(field->selectedText(), u"tech"_s);
    edit.copy()->trigger();
    QCOMPARE(QApplication::clipboard()->text(), u"tech"_s);
    // Copying leaves the text selected, so the cut takes all of it and the field is empty.
    edit.cut()->trigger();
    QCOMPARE(field->text(), QString());
    QVERIFY(edit.undo()->isEnabled());
    // Each paste is an undo step of its own: two give "techtech", and one undo goes back to
    // "tech".
    edit.paste()->trigger();
    edit.paste()->trigger();
    QCOMPARE(field->text(), u"techtech"_s);
    edit.undo()->trigger();
    QCOMPARE(field->text(), u"tech"_s);
}

void PreferencesTest::shortcutsWindowListsEveryCommandWithKeys()
{
    openApp();
    m_app->show();
    m_app->shortcutsAction().trigger();
    tramlo::ui::ShortcutsWindow* window = m_app->shortcutsWindow();
    QVERIFY(window);
    QStringList listed;
    QStringList keys;
    QTreeWidget* list = window->list();
    // The list has two levels, groups and their commands, with the name in column 0 and the keys
    // in column 1. Both are gathered in step, so an index into one fits the other.
    for (int group = 0; group < list->topLevelItemCount(); ++group) {
        for (int row = 0; row < list->topLevelItem(group)->childCount(); ++row) {
            listed << list->topLevelItem(group)->child(row)->text(0);
            keys << list->topLevelItem(group)->child(row)->text(1);
        }
    }
    QStringList expected;
    for (const QAction* menu : m_app->window().menuBar()->actions()) {
        collectKeyed(*menu->menu(), expected);
    }
    // The menus' commands come first, in menu order; rows after them are allowed, so just the
    // first part is compared.
    QCOMPARE(listed.mid(0, expected.size()), expected);
    // The comparison above would hold for two empty lists as well; these names make sure that real
    // commands are there.
    for (const QString& name : {u"New Feed"_s,
                                u"Refresh All"_s,
                                u"Find"_s,
                                u"Preferences"_s,
                                u"Keyboard Shortcuts"_s,
                                u"Copy"_s}) {
        QVERIFY2(listed.contains(name), qPrintable(name));
    }
    const qsizetype refresh = listed.indexOf(u"Refresh All"_s);
    QCOMPARE(keys.at(refresh), u"F5, Ctrl+R"_s);
    QCOMPARE(keys.at(listed.indexOf(u"Preferences"_s)), u"Ctrl+,"_s);
}

void PreferencesTest::aboutNamesVersionLicenceAndDataFolders()
{
    openApp();
    m_app->aboutAction().trigger();
    auto* box = qobject_cast<QMessageBox*>(m_app->aboutBox());
    QVERIFY(box);
    const QString text = box->text();
    // The two literals are joined at compile time, so TRAMLO_VERSION has to be a string literal.
    QVERIFY(text.contains(QStringLiteral("Tramlo Feed " TRAMLO_VERSION)));
    QVERIFY(text.contains(u"MIT licence"_s));
    // The box's text is HTML, so the paths are looked for in escaped form; otherwise a folder with
    // an ampersand in its name would not be found.
    QVERIFY(text.contains(tramlo::model::Store::defaultPath().toHtmlEscaped()));
    QVERIFY(text.contains(tramlo::ui::preferencesPath().toHtmlEscaped()));
    box->close();
}
