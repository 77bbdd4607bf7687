// The menu bar beyond File: Edit (the focused text's commands, Find, Preferences), View, Feed and
// Help, with the windows they open ("Keyboard Shortcuts", "About Tramlo Feed", "Preferences…").

#include "TextEditCommands.h"
#include "Tramlo_FeedApp.h"

#include "model/Store.h"
#include "ui/ContentView.h"
#include "ui/PreferencesDialog.h"
#include "ui/ShortcutsWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStandardPaths>

namespace tramlo::app {

// The window's own commands, where a person looks for them, each with its access key.
void Tramlo_FeedApp::buildWindowMenus()
{
    QMenuBar& bar = *m_window->menuBar();
    QMenu* edit = bar.addMenu(tr("&Edit"));
    // The menu takes the window's own action, not a copy. Setting the text here relabels that
    // action wherever else it is shown, and its enabled state and shortcut stay shared.
    m_window->undoMarkAllReadAction()->setText(tr("Undo &Mark All as Read"));
    edit->addAction(m_window->undoMarkAllReadAction());
    edit->addSeparator();
    m_textCommands = new TextEditCommands(*edit);
    edit->addSeparator();
    m_window->findAction()->setText(tr("&Find"));
    edit->addAction(m_window->findAction());
    edit->addSeparator();
    // In the application menu on macOS ("Tramlo Feed ▸ Preferences…"), here in Edit.
    m_preferencesAction = edit->addAction(tr("Prefere&nces\u2026"));
    // Qt maps Qt::CTRL to the Command key on macOS, so this is Ctrl+, elsewhere and Command+,
    // there.
    m_preferencesAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_preferencesAction->setMenuRole(QAction::PreferencesRole);
    QObject::connect(
        m_preferencesAction, &QAction::triggered, m_window.get(), [this] { showPreferences(); });

    QMenu* view = bar.addMenu(tr("&View"));
    QAction* filter = view->addAction(tr("&Filter Feeds"));
    filter->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    QObject::connect(filter, &QAction::triggered, m_window.get(), [this] {
        m_window->feedFilter()->setFocus(Qt::ShortcutFocusReason);
        // With the old filter selected, the first key typed replaces it.
        m_window->feedFilter()->selectAll();
    });
    m_window->loadImagesAction()->setText(tr("Load &Images"));
    view->addAction(m_window->loadImagesAction());
    // The same setting as the preference: each shows what the other set.
    QObject::connect(
        m_window->loadImagesAction(), &QAction::toggled, m_window.get(), [this](bool on) {
            // This test ends the round trip. When the dialog turns images off, applyPreferences()
            // stores false in m_preferences first and then unchecks the action; the toggled(false)
            // that follows finds both equal and stops here. Storing the preferences later would
            // make the two call each other again.
            if (m_preferences.loadImages != on) {
                ui::Preferences changed = m_preferences;
                changed.loadImages = on;
                applyPreferences(changed);
            }
        });

    QMenu* feed = bar.addMenu(tr("Fee&d"));
    m_window->refreshAllAction()->setText(tr("&Refresh All"));
    feed->addAction(m_window->refreshAllAction());
    m_window->markAllReadAction()->setText(tr("&Mark All as Read"));
    feed->addAction(m_window->markAllReadAction());
    m_window->nextUnreadAction()->setText(tr("&Next Unread"));
    feed->addAction(m_window->nextUnreadAction());
    feed->addSeparator();
    m_window->newFolderAction()->setText(tr("New &Folder\u2026"));
    feed->addAction(m_window->newFolderAction());
    feed->addSeparator();
    // How often the selected feed is refreshed; rebuilt as the menu opens, for the feed then.
    QMenu* every = feed->addMenu(tr("Refresh &Every"));
    // The signal below tells of later changes of selection only, so the state at start is set by
    // hand.
    every->setEnabled(m_window->selectedFeed() != nullptr);
    QObject::connect(
        m_window.get(),
        &ui::ContentView::selectedFeedChanged,
        every,
        [every](const model::FeedPtr& selected) { every->setEnabled(selected != nullptr); });
    // Filled on opening, so the check mark follows m_preferences as it is then, including changes
    // made in the dialog or in a feed's own menu. Without a selected feed the cleared menu stays
    // empty.
    QObject::connect(every, &QMenu::aboutToShow, m_window.get(), [this, every] {
        every->clear();
        if (const model::FeedPtr selected = m_window->selectedFeed()) {
            addRefreshEvery(*every, selected->id);
        }
    });
    // The same choices in each feed's own menu.
    QObject::connect(m_window.get(),
                     &ui::ContentView::feedMenuBuilt,
                     m_window.get(),
                     [this](QMenu* menu, const model::FeedPtr& built) {
                         // Uses the feed the menu was built for, which need not be the selected
                         // one.
                         addRefreshEvery(*menu->addMenu(tr("Refresh &Every")), built->id);
                     });
}

// "Use the Default" (naming it), then the intervals and "Manually"; the feed's own is checked.
void Tramlo_FeedApp::addRefreshEvery(QMenu& menu, const QUuid& feedID)
{
    // An action group is exclusive by default, so checking one item unchecks the others.
    auto* group = new QActionGroup(&menu);
    // This iterator points into m_preferences, which applyPreferences() overwrites. It serves
    // while the menu is being built and must not be captured by the handlers below.
    const auto own = m_preferences.feedIntervals.constFind(feedID);
    const bool hasOwn = own != m_preferences.feedIntervals.cend();
    // Two levels of optional: an empty outer one means "use the default", while a filled one
    // holding an empty interval means "Manually". Flattening them would make those two choices the
    // same.
    const auto choose = [this, feedID](std::optional<ui::RefreshInterval> interval) {
        // Copied at the click, not when the menu was built, so preferences changed in between are
        // kept.
        ui::Preferences changed = m_preferences;
        if (interval) {
            changed.feedIntervals.insert(feedID, *interval);
        } else {
            // No entry is what marks a feed as following the default; storing an empty interval
            // here would mean "Manually".
            changed.feedIntervals.remove(feedID);
        }
        applyPreferences(changed);
    };
    // The interval's name loses its ampersands because this item already has its access key, the U
    // of "Use".
    QAction* useDefault =
        menu.addAction(tr("&Use the Default (%1)")
                           .arg(ui::PreferencesDialog::intervalName(m_preferences.refreshInterval)
                                    .remove(QLatin1Char('&'))));
    useDefault->setCheckable(true);
    // A feed whose own interval equals the default still counts as having its own: with both at 30
    // minutes this stays unchecked, and a later change of the default leaves the feed's entry
    // alone.
    useDefault->setChecked(!hasOwn);
    group->addAction(useDefault);
    QObject::connect(
        useDefault, &QAction::triggered, m_window.get(), [choose] { choose(std::nullopt); });
    menu.addSeparator();
    std::vector<ui::RefreshInterval> choices;
    for (const int minutes : ui::refreshChoicesInMinutes) {
        choices.emplace_back(std::chrono::minutes(minutes));
    }
    choices.emplace_back(std::nullopt);
    for (const ui::RefreshInterval& interval : choices) {
        QAction* item = menu.addAction(ui::PreferencesDialog::intervalName(interval));
        item->setCheckable(true);
        // hasOwn has to come first, since without an entry the iterator is the end and must not be
        // read. An own interval that is not among the choices leaves the whole group unchecked.
        item->setChecked(hasOwn && *own == interval);
        group->addAction(item);
        // triggered comes from a person's choice and not from setChecked(), so building the menu
        // applies nothing. The interval is captured by value because the list of choices ends with
        // this function.
        QObject::connect(
            item, &QAction::triggered, m_window.get(), [choose, interval] { choose(interval); });
    }
}

// A menu bar shows its menus in the order they were added, so this has to run after
// buildWindowMenus() for Help to stand behind Feed.
void Tramlo_FeedApp::buildHelpMenu()
{
    QMenu* help = m_window->menuBar()->addMenu(tr("&Help"));
    m_shortcutsAction = help->addAction(tr("&Keyboard Shortcuts"));
    m_shortcutsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Question));
    QObject::connect(
        m_shortcutsAction, &QAction::triggered, m_window.get(), [this] { showShortcuts(); });
    help->addSeparator();
    m_aboutAction = help->addAction(tr("&About Tramlo Feed"));
    // On macOS this role moves the item to the application menu.
    m_aboutAction->setMenuRole(QAction::AboutRole);
    QObject::connect(m_aboutAction, &QAction::triggered, m_window.get(), [this] { showAbout(); });
}

void Tramlo_FeedApp::showPreferences()
{
    // One dialog at a time: a second call brings the open one forward. As the dialog deletes
    // itself on closing, this test relies on the member being null again afterwards.
    if (!m_preferencesDialog) {
        m_preferencesDialog = new ui::PreferencesDialog(m_preferences, m_window.get());
        m_preferencesDialog->setAttribute(Qt::WA_DeleteOnClose);
        // Each change is applied while the dialog stays open. applyPreferences() writes back to
        // the dialog only if its values differ, which keeps the two from answering each other
        // endlessly.
        QObject::connect(m_preferencesDialog,
                         &ui::PreferencesDialog::preferencesChanged,
                         m_window.get(),
                         [this](const ui::Preferences& changed) { applyPreferences(changed); });
    }
    m_preferencesDialog->show();
    m_preferencesDialog->raise();
    m_preferencesDialog->activateWindow();
}

void Tramlo_FeedApp::showShortcuts()
{
    if (!m_shortcutsWindow) {
        // Given the real menu bar and the window's actions, so no separate list of shortcuts has
        // to be kept in step here.
        m_shortcutsWindow =
            new ui::ShortcutsWindow(*m_window->menuBar(), m_window->actions(), m_window.get());
        m_shortcutsWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_shortcutsWindow->show();
    m_shortcutsWindow->raise();
    m_shortcutsWindow->activateWindow();
}

QString Tramlo_FeedApp::aboutText()
{
    // Escaping keeps a path such as /home/a&b readable as it is in rich text. Both values go into
    // one arg() call, so a "%2" inside the first is not taken for the second's place.
    const auto row = [](const QString& what, const QString& where) {
        return QStringLiteral("<tr><td>%1</td><td><code>%2</code></td></tr>")
            .arg(what.toHtmlEscaped(), where.toHtmlEscaped());
    };
    // QStringLiteral needs TRAMLO_VERSION to be a string literal. New rows belong between the
    // opening of the table and the closing tag at the end.
    return tr("<h3>Tramlo Feed %1</h3>"
              "<p>A small, fast desktop feed reader.</p>"
              "<p>Free software under the MIT licence.</p>")
               .arg(QStringLiteral(TRAMLO_VERSION).toHtmlEscaped()) +
           QStringLiteral("<p>%1</p><table>").arg(tr("Your data lives here:")) +
           row(tr("Feeds and posts"), model::Store::defaultPath()) +
           row(tr("Feed icons"),
               QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                   QStringLiteral("/icons")) +
           row(tr("Window and preferences"), ui::preferencesPath()) + QStringLiteral("</table>");
}

void Tramlo_FeedApp::showAbout()
{
    if (!m_aboutBox) {
        auto* box = new QMessageBox(QMessageBox::NoIcon,
                                    tr("About Tramlo Feed"),
                                    aboutText(),
                                    QMessageBox::Close,
                                    m_window.get());
        box->setTextFormat(Qt::RichText);
        box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
        // Lets a person select and copy the paths.
        box->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Set before show(), because Qt ignores a change of modality while a window is visible.
        // The main window stays usable beside the box.
        box->setWindowModality(Qt::NonModal);
        m_aboutBox = box;
    }
    m_aboutBox->show();
    m_aboutBox->raise();
}

// Null before the first showPreferences(). The dialog deletes itself on closing, so callers should
// ask again rather than keep the pointer.
ui::PreferencesDialog* Tramlo_FeedApp::preferencesDialog() const
{
    return m_preferencesDialog;
}

ui::ShortcutsWindow* Tramlo_FeedApp::shortcutsWindow() const
{
    return m_shortcutsWindow;
}

QWidget* Tramlo_FeedApp::aboutBox() const
{
    return m_aboutBox;
}

// Valid once buildWindowMenus() has run, as the pointer is followed without a test; the same holds
// for textCommands(). shortcutsAction() and aboutAction() need buildHelpMenu() first.
QAction& Tramlo_FeedApp::preferencesAction()
{
    return *m_preferencesAction;
}

QAction& Tramlo_FeedApp::shortcutsAction()
{
    return *m_shortcutsAction;
}

QAction& Tramlo_FeedApp::aboutAction()
{
    return *m_aboutAction;
}

TextEditCommands& Tramlo_FeedApp::textCommands()
{
    return *m_textCommands;
}

} // namespace tramlo::app
