#pragma once

// The small view toolkit the window is drawn with: text styles by role, colours by role that
// follow the light or dark palette, symbols from the icon theme with bundled fallbacks, and the
// centred placeholder shown where there is nothing to list.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;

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

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyStyle();

    QString m_symbolName;
    QLabel* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
};

} // namespace tramlo::ui
