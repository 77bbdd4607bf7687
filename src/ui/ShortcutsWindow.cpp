/*
 * Builds a two-column list once, in the constructor, from the actions as they are at that moment.
 * Each menu of the bar becomes a bold group that collect() fills, and the extra actions follow in
 * a last group. One set of seen actions runs through the whole build, so an action is listed where
 * it is met first.
 */
#include "ShortcutsWindow.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tramlo::ui {

namespace {

constexpr int windowWidth = 460;
constexpr int windowHeight = 520;

// All key sequences of the action in the platform's notation, joined by commas: two sequences
// might read "Ctrl+R, F5".
QString keysText(const QAction& action)
{
    QStringList keys;
    for (const QKeySequence& sequence : action.shortcuts()) {
        keys << sequence.toString(QKeySequence::NativeText);
    }
    return keys.join(QStringLiteral(", "));
}

// The actions with keys of a menu and its submenus, in menu order.
void collect(const QMenu& menu, QTreeWidgetItem& group, QSet<const QAction*>& seen)
{
    for (QAction* action : menu.actions()) {
        if (action->menu()) {
            // A submenu gets no row of its own; its commands join the same group at the place
            // where it stands.
            collect(*action->menu(), group, seen);
        } else if (!action->isSeparator() && !action->shortcuts().isEmpty() &&
                   !seen.contains(action)) {
            seen.insert(action);
            new QTreeWidgetItem(&group, {ShortcutsWindow::commandName(*action), keysText(*action)});
        }
    }
}

} // namespace

QString ShortcutsWindow::commandName(const QAction& action)
{
    QString text = action.text();
    // "&&" is a literal ampersand; a single one marks the access key.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    // The doubled marks are parked as \x01 by now, so only access-key marks go. "Cut && &Paste"
    // becomes "Cut \x01 Paste" here and "Cut & Paste" after the next step.
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    // Matches the single ellipsis character; three separate dots would stay.
    if (text.endsWith(QChar(0x2026))) {
        text.chop(1);
    }
    return text;
}

ShortcutsWindow::ShortcutsWindow(const QMenuBar& menus,
                                 const QList<QAction*>& extra,
                                 QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Keyboard Shortcuts"));
    resize(windowWidth, windowHeight);
    m_list = new QTreeWidget(this);
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({tr("Command"), tr("Keys")});
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setAccessibleName(tr("Keyboard Shortcuts"));

    QSet<const QAction*> seen;
    for (const QAction* menuAction : menus.actions()) {
        if (!menuAction->menu()) {
            continue;
        }
        auto* group = new QTreeWidgetItem(m_list, {commandName(*menuAction)});
        group->setFirstColumnSpanned(true);
        QFont bold = group->font(0);
        bold.setBold(true);
        group->setFont(0, bold);
        collect(*menuAction->menu(), *group, seen);
        // Can be told only after collect() has run. Deleting the item also takes it out of the
        // tree, so a menu without shortcuts leaves no empty heading.
        if (group->childCount() == 0) {
            delete group;
        }
    }
    auto* others = new QTreeWidgetItem(m_list, {tr("Window")});
    others->setFirstColumnSpanned(true);
    for (const QAction* action : extra) {
        if (!action->shortcuts().isEmpty() && !seen.contains(action)) {
            seen.insert(action);
            new QTreeWidgetItem(others, {commandName(*action), keysText(*action)});
        }
    }
    if (others->childCount() == 0) {
        delete others;
    }
    // Needed because the top level is drawn without expand arrows, and groups start collapsed. It
    // comes after the rows are added so that it reaches every group.
    m_list->expandAll();
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* rows = new QVBoxLayout(this);
    rows->addWidget(m_list);
    rows->addWidget(buttons);
}

} // namespace tramlo::ui
