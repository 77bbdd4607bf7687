#pragma once

// "Keyboard Shortcuts": every command that has keys, read from the actions themselves (their
// menu, their text without the access-key marks, and each of their key sequences), so the list
// never drifts from what the keys do.

#include <QDialog>
#include <QList>

class QAction;
class QMenuBar;
class QTreeWidget;

namespace tramlo::ui {

class ShortcutsWindow : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShortcutsWindow)

public:
    // The commands of the menu bar, menu by menu, then those of `extra` (window actions outside
    // the menus) not already listed.
    ShortcutsWindow(const QMenuBar& menus, const QList<QAction*>& extra, QWidget* parent = nullptr);

    QTreeWidget* list() const { return m_list; }

    // The text a person reads for an action: its text without the access-key marks and "…".
    static QString commandName(const QAction& action);

private:
    QTreeWidget* m_list = nullptr;
};

} // namespace tramlo::ui
