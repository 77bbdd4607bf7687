#pragma once

// Plain text wrapped at word boundaries (anywhere inside a word longer than the line), cut after
// a number of lines with the last one ending in an ellipsis. Each paragraph is laid out once, in
// its own reading direction, and aligned to where it starts reading.

#include <QWidget>

class QPainter;

namespace tramlo::ui {

class ElidedTextView : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElidedTextView)

public:
    static constexpr int unlimited = 0;

    explicit ElidedTextView(int maximumLines, QWidget* parent = nullptr);
    ~ElidedTextView() override;

    void setText(const QString& text);

    QString text() const { return m_text; }

    // The lines as shown (the last possibly elided), in logical order, for the width given.
    QStringList visibleLines(int width) const;

    // The direction a paragraph reads in: that of its first strong character, else `fallback`.
    static Qt::LayoutDirection paragraphDirection(const QString& paragraph,
                                                  Qt::LayoutDirection fallback);

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Lays the text out at this width; collects the shown lines and paints them when asked.
    // Returns their count.
    int layOut(int width, QStringList* lines, QPainter* painter) const;

    QString m_text;
    int m_maximumLines;
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;
};

} // namespace tramlo::ui
