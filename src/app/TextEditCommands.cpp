/*
 * Fills a menu with the standard editing items and keeps them in step with the focused text
 * widget. Everything passes through update(), which takes a snapshot from stateOf, remembers the
 * widget in m_text and enables the items to match. A triggered item goes through run(), which
 * calls the slot on that remembered widget and then updates again.
 */
#include "TextEditCommands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace tramlo::app {

namespace {

QAction* addItem(QMenu& menu, const QString& text, QKeySequence::StandardKey keys)
{
    QAction* action = menu.addAction(text);
    action->setShortcuts(keys);
    // The focused field handles its own keys first; the items serve the menu and the list of
    // shortcuts.
    action->setShortcutContext(Qt::WidgetShortcut);
    action->setEnabled(false);
    return action;
}

struct TextState
{
    bool readOnly = true;
    bool hasSelection = false;
    bool canUndo = false;
    bool canRedo = false;
    bool hasText = false;
};

// Gives nothing for a null widget or one that is not a text, as qobject_cast then yields null. The
// three classes share no editing interface, so each is asked in its own way; subclasses match too.
std::optional<TextState> stateOf(QWidget* widget)
{
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        return TextState{.readOnly = line->isReadOnly(),
                         .hasSelection = line->hasSelectedText(),
                         .canUndo = line->isUndoAvailable(),
                         .canRedo = line->isRedoAvailable(),
                         .hasText = !line->text().isEmpty()};
    }
    if (auto* text = qobject_cast<QTextEdit*>(widget)) {
        const QTextDocument* document = text->document();
        // The document's undo stack knows nothing of the widget's read-only flag, so the two are
        // combined here.
        return TextState{.readOnly = text->isReadOnly(),
                         .hasSelection = text->textCursor().hasSelection(),
                         .canUndo = !text->isReadOnly() && document->isUndoAvailable(),
                         .canRedo = !text->isReadOnly() && document->isRedoAvailable(),
                         .hasText = !document->isEmpty()};
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        const QTextDocument* document = plain->document();
        return TextState{.readOnly = plain->isReadOnly(),
                         .hasSelection = plain->textCursor().hasSelection(),
                         .canUndo = !plain->isReadOnly() && document->isUndoAvailable(),
                         .canRedo = !plain->isReadOnly() && document->isRedoAvailable(),
                         .hasText = !document->isEmpty()};
    }
    return std::nullopt;
}

} // namespace

TextEditCommands::TextEditCommands(QMenu& menu)
    : QObject(&menu)
{
    m_undo = addItem(menu, tr("&Undo"), QKeySequence::Undo);
    m_redo = addItem(menu, tr("&Redo"), QKeySequence::Redo);
    menu.addSeparator();
    m_cut = addItem(menu, tr("Cu&t"), QKeySequence::Cut);
    m_copy = addItem(menu, tr("&Copy"), QKeySequence::Copy);
    m_paste = addItem(menu, tr("&Paste"), QKeySequence::Paste);
    m_selectAll = addItem(menu, tr("Select &All"), QKeySequence::SelectAll);
    // The names are looked up at run time and must be slots that all three text classes have; a
    // misspelt one would compile and do nothing.
    connect(m_undo, &QAction::triggered, this, [this] { run("undo"); });
    connect(m_redo, &QAction::triggered, this, [this] { run("redo"); });
    connect(m_cut, &QAction::triggered, this, [this] { run("cut"); });
    connect(m_copy, &QAction::triggered, this, [this] { run("copy"); });
    connect(m_paste, &QAction::triggered, this, [this] { run("paste"); });
    connect(m_selectAll, &QAction::triggered, this, [this] { run("selectAll"); });
    // The menu takes the focus from nobody: the text focused before it opened keeps it.
    connect(qApp, &QApplication::focusChanged, this, &TextEditCommands::update);
    // Selection, undo stack and clipboard can change while the focus stays put, so the state is
    // read afresh as the menu opens.
    connect(&menu, &QMenu::aboutToShow, this, &TextEditCommands::update);
    update();
}

void TextEditCommands::update()
{
    QWidget* focused = QApplication::focusWidget();
    const std::optional<TextState> state = stateOf(focused);
    m_text = state ? focused : nullptr;
    // For a read-only text with a selection, readOnly and hasSelection are both true: Copy and
    // Select All are enabled, the other four are not.
    const TextState s = state.value_or(TextState{});
    // The clipboard is read only when a text has the focus; one holding just an image gives empty
    // text and leaves Paste off.
    const bool clipboardHasText = state && !QApplication::clipboard()->text().isEmpty();
    m_undo->setEnabled(state && !s.readOnly && s.canUndo);
    m_redo->setEnabled(state && !s.readOnly && s.canRedo);
    m_cut->setEnabled(state && !s.readOnly && s.hasSelection);
    m_copy->setEnabled(state && s.hasSelection);
    m_paste->setEnabled(state && !s.readOnly && clipboardHasText);
    m_selectAll->setEnabled(state && s.hasText);
}

void TextEditCommands::run(const char* slot)
{
    // Null when no text had the focus at the last update, or when the widget has been destroyed
    // since.
    if (m_text) {
        QMetaObject::invokeMethod(m_text, slot);
        update();
    }
}

} // namespace tramlo::app
