#pragma once

// The Edit menu's standard items (Undo, Redo, Cut, Copy, Paste, Select All) for the text that has
// the keyboard focus: a field or a read-only text. Enabled only while one has it, and only those
// the text can do (no Cut or Paste in a read-only text).

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QWidget;

namespace tramlo::app {

class TextEditCommands : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextEditCommands)

public:
    // Adds the items to `menu`; they are children of it.
    explicit TextEditCommands(QMenu& menu);

    QAction* undo() const { return m_undo; }

    QAction* redo() const { return m_redo; }

    QAction* cut() const { return m_cut; }

    QAction* copy() const { return m_copy; }

    QAction* paste() const { return m_paste; }

    QAction* selectAll() const { return m_selectAll; }

    // Re-reads which text has the focus and what it can do.
    void update();

private:
    void run(const char* slot);

    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;
    QAction* m_cut = nullptr;
    QAction* m_copy = nullptr;
    QAction* m_paste = nullptr;
    QAction* m_selectAll = nullptr;
    QPointer<QWidget> m_text; // the focused text, when there is one
};

} // namespace tramlo::app
