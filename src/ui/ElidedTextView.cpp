/*
 * Measures, lists and paints plain text through one routine, layOut, so the height reported, the
 * lines returned and the lines drawn agree for a given width. With both output pointers null it
 * only counts lines, which is how heightForWidth uses it. That height is cached with its width,
 * and a measured width of -1 marks the cache as stale. Text, font and layout direction changes
 * reset it before calling updateGeometry, so that the parent layout asks again and gets a fresh
 * value.
 */
#include "ElidedTextView.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace tramlo::ui {

namespace {

// Without AlignAbsolute, Qt swaps left and right for right-to-left text, and such a paragraph
// would end up at the left edge.
QTextOption optionFor(Qt::LayoutDirection direction)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(direction);
    // Each paragraph starts at the edge where it begins reading, whatever the window's direction.
    option.setAlignment(Qt::AlignAbsolute |
                        (direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    return option;
}

} // namespace

ElidedTextView::ElidedTextView(int maximumLines, QWidget* parent)
    : QWidget(parent)
    , m_maximumLines(maximumLines)
{
    // Horizontally the widget may shrink below its hint, down to the zero of minimumSizeHint;
    // vertically the hint is the least height, so lines are not squeezed out.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

ElidedTextView::~ElidedTextView() = default;

void ElidedTextView::setText(const QString& text)
{
    if (text == m_text) {
        return;
    }
    m_text = text;
    m_measuredWidth = -1;
    updateGeometry();
    update();
}

QStringList ElidedTextView::visibleLines(int width) const
{
    QStringList lines;
    layOut(width, &lines, nullptr);
    return lines;
}

Qt::LayoutDirection ElidedTextView::paragraphDirection(const QString& paragraph,
                                                       Qt::LayoutDirection fallback)
{
    for (const QChar character : paragraph) {
        switch (character.direction()) {
        case QChar::DirL:
            return Qt::LeftToRight;
        case QChar::DirR:
        case QChar::DirAL:
            return Qt::RightToLeft;
        // Digits, spaces and punctuation settle nothing: "12 " followed by a Hebrew word passes
        // over three characters and returns RightToLeft at the first Hebrew letter.
        default:
            break;
        }
    }
    return fallback;
}

int ElidedTextView::layOut(int width, QStringList* lines, QPainter* painter) const
{
    if (m_text.isEmpty() || width <= 0) {
        return 0;
    }
    QString text = m_text;
    if (m_maximumLines != unlimited) {
        // Only the start can show: a whole article is not shaped to find its first lines.
        const int perLine = width / std::max(1, QFontMetrics(font()).averageCharWidth()) + 1;
        // For a width of 300, an average character of 7 and 3 lines, perLine is 42 + 1 = 43 and
        // the limit 43 * 3 * 2 = 258 characters. The factor 2 leaves room for narrow letters, the
        // floor of 256 for very small widths.
        text.truncate(std::max(256, perLine * m_maximumLines * 2));
    }
    const bool truncated = text.size() < m_text.size();
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    const QFontMetrics metrics(font());
    const int lineSpacing = metrics.lineSpacing();
    int count = 0;
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        if (m_maximumLines != unlimited && count >= m_maximumLines) {
            break;
        }
        const QString& paragraph = paragraphs[p];
        const Qt::LayoutDirection direction = paragraphDirection(paragraph, layoutDirection());
        const bool lastParagraph = p == paragraphs.size() - 1;
        // The whole paragraph is one layout, so the bidirectional order is that of the paragraph
        // and not of each line on its own.
        QTextLayout layout(paragraph, font());
        layout.setTextOption(optionFor(direction));
        layout.beginLayout();
        bool elidedLast = false;
        while (m_maximumLines == unlimited || count < m_maximumLines) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) {
                break;
            }
            // The width must be set before the line is read: it decides how many characters the
            // line takes, and so textLength and where the next line starts.
            line.setLineWidth(width);
            line.setPosition(QPointF(0, count * lineSpacing));
            ++count;
            if (!lines && !painter) {
                continue; // measuring only: the count is all that matters
            }
            const int start = line.textStart();
            const bool restInParagraph = start + line.textLength() < paragraph.size();
            const bool last = m_maximumLines != unlimited && count == m_maximumLines;
            if (last && (restInParagraph || !lastParagraph || truncated)) {
                // The rest is cut: the last line ends in an ellipsis, also when it ends at a break.
                const QString rest = paragraph.mid(start);
                elidedLast = true;
                // Text that runs on past this line is too wide, so elidedText adds the ellipsis
                // itself. When only later paragraphs are cut, the rest fits and would come back
                // unchanged, so the ellipsis is appended first; eliding again covers the case
                // where that extra character no longer fits.
                const QString shown =
                    restInParagraph || (lastParagraph && truncated)
                        ? metrics.elidedText(rest, Qt::ElideRight, width)
                        : metrics.elidedText(rest.trimmed() + QChar(0x2026), Qt::ElideRight, width);
                if (lines) {
                    *lines << shown;
                }
                if (painter) {
                    QTextLayout elided(shown, font());
                    // The paragraph's direction is passed on, since the elided line alone may
                    // begin with a word that reads the other way.
                    elided.setTextOption(optionFor(direction));
                    elided.beginLayout();
                    elided.createLine().setLineWidth(width);
                    elided.endLayout();
                    elided.draw(painter, QPointF(0, (count - 1) * lineSpacing));
                }
                break;
            }
            if (lines) {
                *lines << paragraph.mid(start, line.textLength()).trimmed();
            }
        }
        layout.endLayout();
        if (painter) {
            // The elided line also exists in this layout with its uncut text, and was drawn above,
            // so it is left out here. The others carry their vertical position from setPosition,
            // hence the zero offset.
            const int drawn = layout.lineCount() - (elidedLast ? 1 : 0);
            for (int i = 0; i < drawn; ++i) {
                layout.lineAt(i).draw(painter, QPointF());
            }
        }
    }
    return count;
}

int ElidedTextView::heightForWidth(int width) const
{
    // The layout asks several times per pass; the text is laid out once per width.
    if (width != m_measuredWidth) {
        m_measuredWidth = width;
        m_measuredHeight = layOut(width, nullptr, nullptr) * QFontMetrics(font()).lineSpacing();
    }
    return m_measuredHeight;
}

QSize ElidedTextView::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Short text asks for its own width, long text for at most 60 average characters, for example
    // 420 at a width of 7. Measuring only the first 200 characters keeps the cost bounded for long
    // text.
    const int width =
        std::min(metrics.horizontalAdvance(m_text.left(200)), 60 * metrics.averageCharWidth());
    return {width, heightForWidth(width)};
}

QSize ElidedTextView::minimumSizeHint() const
{
    return {0, 0};
}

void ElidedTextView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new font changes line breaks and spacing; a new layout direction changes the fallback for
    // paragraphs that have no strong character.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) {
        m_measuredWidth = -1;
        updateGeometry();
    }
}

void ElidedTextView::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    layOut(width(), nullptr, &painter);
}

} // namespace tramlo::ui
