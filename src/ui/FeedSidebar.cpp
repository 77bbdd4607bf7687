#include "FeedSidebar.h"

#include "FeedListModel.h"
#include "Toolkit.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QTextLayout>

namespace tramlo::ui {

namespace {

constexpr int rowSpacing = 4;         // between title and address
constexpr int rowVerticalPadding = 6; // above and below the two lines
constexpr int rowInset = 8;           // the rounded highlight's distance from the list's edges
constexpr int rowTextInset = 10;      // text from the highlight's edge
constexpr int rowCornerRadius = 6;
constexpr int listVerticalInset = 6;
constexpr int feedIconSize = 16; // the site's icon at the row's leading edge
constexpr int feedIconGap = 8;   // between the icon and the text

// Lays out `text` wrapped to `width` (no line limit); returns the height used. Paints when given a
// painter. Addresses have no spaces, so they may wrap anywhere.
qreal layoutText(const QString& text,
                 const QFont& font,
                 qreal width,
                 QPainter* painter = nullptr,
                 QPointF origin = {})
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    if (painter) {
        layout.draw(painter, origin);
    }
    return height;
}

class FeedRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const qreal width = textWidth(option);
        const qreal height =
            rowVerticalPadding + layoutText(index.data().toString(), titleFont(), width) +
            rowSpacing +
            layoutText(index.data(FeedListModel::URLRole).toString(), captionFont(), width) +
            rowVerticalPadding;
        return {option.rect.width(), qCeil(height)};
    }

    void paint(QPainter* painter,
               const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QPalette& palette = option.palette;
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const bool focused = option.state.testFlag(QStyle::State_HasFocus) ||
                             (option.widget && option.widget->hasFocus());
        const QRectF card = QRectF(option.rect).adjusted(rowInset, 1, -rowInset, -1);
        if (selected) {
            QColor fill = palette.color(QPalette::Highlight);
            if (!focused) {
                fill = roleColour(ColourRole::Separator, palette);
            }
            QPainterPath path;
            path.addRoundedRect(card, rowCornerRadius, rowCornerRadius);
            painter->fillPath(path, fill);
        } else if (option.state.testFlag(QStyle::State_MouseOver)) {
            QPainterPath path;
            path.addRoundedRect(card, rowCornerRadius, rowCornerRadius);
            QColor hover = roleColour(ColourRole::Separator, palette);
            hover.setAlphaF(hover.alphaF() * 0.5f);
            painter->fillPath(path, hover);
        }

        const bool onAccent = selected && focused;
        const QColor titleColour = onAccent ? palette.color(QPalette::HighlightedText)
                                            : roleColour(ColourRole::Primary, palette);
        QColor captionColour = onAccent ? palette.color(QPalette::HighlightedText)
                                        : roleColour(ColourRole::Secondary, palette);
        if (onAccent) {
            captionColour.setAlphaF(0.8f);
        }

        const qreal width = textWidth(option);
        const qreal iconLeft = option.rect.left() + rowInset + rowTextInset;
        const qreal left = iconLeft + feedIconSize + feedIconGap;
        qreal top = option.rect.top() + rowVerticalPadding;
        // Centred on the title's first line.
        const qreal titleLine = QFontMetricsF(titleFont()).height();
        const QRect iconRect(qRound(iconLeft),
                             qRound(top + (titleLine - feedIconSize) / 2),
                             feedIconSize,
                             feedIconSize);
        index.data(Qt::DecorationRole).value<QIcon>().paint(painter, iconRect);
        painter->setPen(titleColour);
        top += layoutText(index.data().toString(), titleFont(), width, painter, {left, top});
        top += rowSpacing;
        painter->setPen(captionColour);
        layoutText(index.data(FeedListModel::URLRole).toString(),
                   captionFont(),
                   width,
                   painter,
                   {left, top});
        painter->restore();
    }

private:
    static QFont titleFont() { return roleFont(FontRole::Headline); }

    static QFont captionFont() { return roleFont(FontRole::Caption); }

    static qreal textWidth(const QStyleOptionViewItem& option)
    {
        int width = option.rect.width();
        if (const auto* view = qobject_cast<const QListView*>(option.widget)) {
            width = view->viewport()->width(); // the option's rect is not set in sizeHint
        }
        return qMax(1, width - 2 * (rowInset + rowTextInset) - feedIconSize - feedIconGap);
    }
};

} // namespace

FeedSidebar::FeedSidebar(QWidget* parent)
    : QListView(parent)
{
    setItemDelegate(new FeedRowDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust); // rows wrap, so they are measured again at each width
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setViewportMargins(0, listVerticalInset, 0, listVerticalInset);
    setMinimumWidth(minimumSidebarWidth);
    setAccessibleName(tr("Feeds"));
    applyPalette();
}

FeedSidebar::~FeedSidebar() = default;

QSize FeedSidebar::sizeHint() const
{
    return {idealSidebarWidth, QListView::sizeHint().height()};
}

void FeedSidebar::keyPressEvent(QKeyEvent* event)
{
    const bool deleteKey = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
    if (deleteKey && event->modifiers() == Qt::NoModifier) {
        if (selectionModel() && selectionModel()->hasSelection()) {
            Q_EMIT deleteRequested();
        }
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

// Rows wrap, so their heights depend on the viewport's width, which also changes when the
// scroll bar comes or goes; measure them again then.
bool FeedSidebar::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->size().width() != resize->oldSize().width()) {
            scheduleDelayedItemsLayout();
        }
    }
    return QListView::viewportEvent(event);
}

void FeedSidebar::changeEvent(QEvent* event)
{
    QListView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyPalette();
    }
}

// The sidebar sits on the window's colour, a shade apart from the detail area's base.
void FeedSidebar::applyPalette()
{
    QPalette sidebar = palette();
    const QColor window = palette().color(QPalette::Window);
    if (sidebar.color(QPalette::Base) != window) {
        sidebar.setColor(QPalette::Base, window);
        setPalette(sidebar);
    }
}

} // namespace tramlo::ui
