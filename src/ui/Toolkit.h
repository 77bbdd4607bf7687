#pragma once

// The small view toolkit the window is drawn with: text styles by role, colours by role that
// follow the light or dark palette, symbols from the icon theme with bundled fallbacks, and the
// centred placeholder shown where there is nothing to list.

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QKeyEvent;
class QLabel;
class QPushButton;

namespace tramlo::ui {

// Text styles, each a size relative to the application font (body = the application font).
enum class FontRole {
    Title,
    Title2,
    Title3,
    Headline,
    Body,
    Subheadline,
    Caption,
};

QFont roleFont(FontRole role, QFont::Weight weight = QFont::Normal);

enum class ColourRole {
    Primary,           // ordinary text
    Secondary,         // dates, addresses, descriptions of placeholders
    Accent,            // links and the prominent button
    ControlBackground, // the cards
    WindowBackground,
    Separator,
    Error, // messages under a field
};

QColor roleColour(ColourRole role, const QPalette& palette);

// Text colours are made to read at WCAG AA (4.5:1) on the surfaces they are drawn on.
inline constexpr double minimumTextContrast = 4.5;

// WCAG contrast ratio of two opaque colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

// `colour` darkened (on a light background) or lightened (on a dark one) just enough to read at
// `ratio` against `background`; unchanged when it already does.
QColor
readableOn(const QColor& colour, const QColor& background, double ratio = minimumTextContrast);

// The fill of a selected row in a focused list, dark enough for the highlighted text on it.
QColor selectionFill(const QPalette& palette);

// At most this many characters of a record's title are laid out; the record keeps the whole text.
inline constexpr int titleLayoutLimit = 1000;

// The start of a title as it is shown: the first titleLayoutLimit characters, with an ellipsis
// when there was more. A title of a megabyte without a break would otherwise take minutes to
// shape.
QString boundedTitle(const QString& title);

// A feed's or post's title as part of a longer line (the window title, a menu, a tooltip, a
// spoken row): isolated between U+2068 and U+2069 when it holds anything that can reorder text
// (right-to-left letters, direction overrides, embeddings, isolates), so that nothing in it runs
// into the rest of the line. Its own isolates are balanced first, and a line break in it becomes
// a space. A title shown as a paragraph of its own needs none of this.
QString isolatedTitle(const QString& title);

// How long ago `then` was, as a person says it: "just now", "5 minutes ago", "3 hours ago",
// "2 days ago".
QString relativeTimeText(const QDateTime& then, const QDateTime& now);

// The Menu key, or Shift+F10: the keys that open the focused item's context menu.
bool isContextMenuKey(const QKeyEvent& event);

// A text as searches compare it: case folded, accents and other marks dropped ("Éte" → "ete").
QString searchKey(const QString& text);

// A symbol by its portable name ("plus", "trash", "doc.text", "newspaper"): the freedesktop
// theme's icon when the theme has it, else the bundled one.
QIcon symbol(const QString& name);

// The symbol drawn in one flat colour, as the placeholders show it; follows light and dark.
QPixmap tintedSymbol(const QString& name, const QColor& colour, int size, qreal devicePixelRatio);

// Symbol, title and one line of description, centred in the space given.
class PlaceholderView : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlaceholderView)

public:
    PlaceholderView(const QString& symbolName,
                    const QString& title,
                    const QString& description,
                    QWidget* parent = nullptr);
    ~PlaceholderView() override;

    QString title() const;
    QString description() const;

    // Shows the texts of another state (the symbol stays).
    void setTexts(const QString& title, const QString& description);

    // A button under the description (none when `text` is empty); null while there is none.
    QPushButton* setButton(const QString& text);

    QPushButton* button() const { return m_button; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyStyle();

    QString m_symbolName;
    QLabel* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
    QPushButton* m_button = nullptr;
};

} // namespace tramlo::ui
