#include "FeedSidebar.h"

#include "FeedListModel.h"
#include "Toolkit.h"

#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTime>
#include <QTimer>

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
constexpr int folderIndent = 16; // a feed inside a folder, from the folder's icon
constexpr int chevronSize = 8;   // a folder's open or closed mark, in the row's leading inset

bool isFeedRow(const QModelIndex& index)
{
    return index.data(FeedListModel::RowKindRole).toInt() == FeedListModel::FeedRow;
}

int indentOf(const QModelIndex& index)
{
    return index.data(FeedListModel::IsInFolderRole).toBool() ? folderIndent : 0;
}

constexpr int focusRingWidth = 2;
constexpr int statusSymbolSize = 14;
constexpr int trailingGap = 6;
constexpr int spinnerFrameMilliseconds = 80;
constexpr int layoutBatchRows = 500;

// Lays out a title wrapped to `width` (no line limit, its first titleLayoutLimit characters);
// returns the height used. Paints when given a painter.
qreal layoutTitle(const QString& text,
                  const QFont& font,
                  qreal width,
                  QPainter* painter = nullptr,
                  QPointF origin = {})
{
    QTextLayout layout(boundedTitle(text), font);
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

// Texts' widths on one line in one font, each shaped once; another font starts afresh.
struct TextAdvances
{
    QHash<QString, qreal> advances;
    QFont font;

    qreal of(const QString& text, const QFont& textFont)
    {
        if (textFont != font) {
            advances.clear();
            font = textFont;
        }
        if (const auto found = advances.constFind(text); found != advances.constEnd()) {
            return *found;
        }
        const qreal advance = QFontMetricsF(font).horizontalAdvance(text);
        advances.insert(text, advance);
        return advance;
    }
};

class FeedRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const qreal width = textWidth(option) - indentOf(index) - trailingWidth(index);
        // The address takes one line: it is elided in the middle, whole in the tooltip. Views
        // and folders have none.
        qreal height =
            rowVerticalPadding + titleHeight(index.data().toString(), width) + rowVerticalPadding;
        if (isFeedRow(index)) {
            height += rowSpacing + QFontMetricsF(captionFont()).height();
        }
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
        const bool focused = option.widget && option.widget->hasFocus();
        const QRectF card = QRectF(option.rect).adjusted(rowInset, 1, -rowInset, -1);
        if (selected) {
            QColor fill = selectionFill(palette);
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
        QColor titleColour = onAccent ? palette.color(QPalette::HighlightedText)
                                      : roleColour(ColourRole::Primary, palette);
        const QColor captionColour = onAccent ? palette.color(QPalette::HighlightedText)
                                              : roleColour(ColourRole::Secondary, palette);

        const auto status =
            static_cast<FeedListModel::FeedStatus>(index.data(FeedListModel::StatusRole).toInt());
        if (status == FeedListModel::Gone && !onAccent) {
            // An ended feed is dimmed: its title in the secondary colour, which still reads at
            // 4.5:1 (a lowered opacity would not).
            titleColour = roleColour(ColourRole::Secondary, palette);
        }
        const qreal width = textWidth(option) - indentOf(index);
        const qreal iconLeft = option.rect.left() + rowInset + rowTextInset + indentOf(index);
        const qreal left = iconLeft + feedIconSize + feedIconGap;
        qreal top = option.rect.top() + rowVerticalPadding;
        // Centred on the title's first line.
        const qreal titleLine = QFontMetricsF(titleFont()).height();
        const QRect iconRect(qRound(iconLeft),
                             qRound(top + (titleLine - feedIconSize) / 2),
                             feedIconSize,
                             feedIconSize);
        index.data(Qt::DecorationRole).value<QIcon>().paint(painter, iconRect);
        if (index.data(FeedListModel::RowKindRole).toInt() == FeedListModel::FolderRow) {
            // A chevron in the leading inset: pointing down while open, to the side when closed.
            const bool collapsed = index.data(FeedListModel::IsCollapsedRole).toBool();
            const QPointF centre(iconLeft - rowTextInset / 2.0 - 1, top + titleLine / 2);
            const qreal half = chevronSize / 2.0;
            const bool rightToLeft = option.direction == Qt::RightToLeft;
            QPolygonF mark;
            if (collapsed) {
                const qreal side = rightToLeft ? half / 2 : -half / 2;
                mark << centre + QPointF(side, -half) << centre + QPointF(-side, 0)
                     << centre + QPointF(side, half);
            } else {
                mark << centre + QPointF(-half, -half / 2) << centre + QPointF(0, half / 2)
                     << centre + QPointF(half, -half / 2);
            }
            painter->setPen(QPen(captionColour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(Qt::NoBrush);
            painter->drawPolyline(mark);
        }
        paintTrailing(painter, option, index, status, captionColour, top, onAccent);
        painter->setPen(titleColour);
        top += layoutTitle(index.data().toString(),
                           titleFont(),
                           width - trailingWidth(index),
                           painter,
                           {left, top});
        if (isFeedRow(index)) {
            top += rowSpacing;
            painter->setPen(captionColour);
            painter->setFont(captionFont());
            const QFontMetricsF caption(captionFont());
            painter->drawText(
                QPointF(left, top + caption.ascent()),
                caption.elidedText(index.data(FeedListModel::ShownAddressRole).toString(),
                                   Qt::ElideMiddle,
                                   width));
        }
        // The current row of the focused list shows the focus, also before anything is chosen.
        if (focused && option.state.testFlag(QStyle::State_HasFocus) && !selected) {
            QColor ring = roleColour(ColourRole::Accent, palette);
            painter->setPen(QPen(ring, focusRingWidth));
            painter->setBrush(Qt::NoBrush);
            const qreal inset = focusRingWidth / 2.0;
            painter->drawRoundedRect(
                card.adjusted(inset, inset, -inset, -inset), rowCornerRadius, rowCornerRadius);
        }
        painter->restore();
    }

private:
    static QFont titleFont() { return roleFont(FontRole::Headline); }

    // The list asks for every row's size several times while the window settles; a title is
    // laid out once per width, and one that fits its line is not laid out at all.
    qreal titleHeight(const QString& title, qreal width) const
    {
        const QFont font = titleFont();
        if (font != m_measuredFont) {
            m_titleHeights.clear();
            m_measuredFont = font;
            m_lineHeight = QFontMetricsF(font).height();
        }
        const QString key =
            QString::number(width) + QLatin1Char('/') + title.left(titleLayoutLimit);
        if (const auto found = m_titleHeights.constFind(key); found != m_titleHeights.constEnd()) {
            return *found;
        }
        const qreal height = title.size() < 200 && m_titleAdvances.of(title, font) <= width
                                 ? m_lineHeight
                                 : layoutTitle(title, font, width);
        m_titleHeights.insert(key, height);
        return height;
    }

    // Short titles and counts are shaped once each: a row whose status symbol or count comes or
    // goes (every feed, twice a pass) is measured at another width without shaping again.
    mutable QHash<QString, qreal> m_titleHeights;
    mutable TextAdvances m_titleAdvances;
    mutable TextAdvances m_countAdvances;
    mutable QFont m_measuredFont;
    mutable qreal m_lineHeight = 0;

    static QFont countFont() { return roleFont(FontRole::Subheadline); }

    static QString countText(const QModelIndex& index)
    {
        const int unread = index.data(FeedListModel::UnreadCountRole).toInt();
        return unread > 0 ? QLocale().toString(unread) : QString();
    }

    // What the title leaves free at its line's trailing end: the status symbol and the count.
    qreal trailingWidth(const QModelIndex& index) const
    {
        qreal width = 0;
        const QString count = countText(index);
        if (!count.isEmpty()) {
            width += m_countAdvances.of(count, countFont()) + trailingGap;
        }
        if (index.data(FeedListModel::StatusRole).toInt() != FeedListModel::Fine) {
            width += statusSymbolSize + trailingGap;
        }
        return width;
    }

    // The unread count at the trailing edge of the title's line, and before it the feed's state:
    // a spinner while it refreshes, a warning symbol when its last refresh failed or it ended.
    static void paintTrailing(QPainter* painter,
                              const QStyleOptionViewItem& option,
                              const QModelIndex& index,
                              FeedListModel::FeedStatus status,
                              const QColor& colour,
                              qreal top,
                              bool onAccent)
    {
        const qreal lineHeight = QFontMetricsF(titleFont()).height();
        qreal right = option.rect.right() - rowInset - rowTextInset + 1;
        const QString count = countText(index);
        if (!count.isEmpty()) {
            const QFontMetricsF metrics(countFont());
            const qreal width = metrics.horizontalAdvance(count);
            painter->setFont(countFont());
            painter->setPen(colour);
            painter->drawText(QPointF(right - width,
                                      top + (lineHeight - metrics.height()) / 2 + metrics.ascent()),
                              count);
            right -= width + trailingGap;
        }
        const QRectF symbol(right - statusSymbolSize,
                            top + (lineHeight - statusSymbolSize) / 2,
                            statusSymbolSize,
                            statusSymbolSize);
        if (status == FeedListModel::Refreshing) {
            // A turning arc; the sidebar repaints it while any feed refreshes.
            const int angle =
                static_cast<int>((QTime::currentTime().msecsSinceStartOfDay() / 3) % 360);
            painter->setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
            painter->setBrush(Qt::NoBrush);
            painter->drawArc(symbol.adjusted(2, 2, -2, -2), -angle * 16, 270 * 16);
        } else if (status == FeedListModel::Failed || status == FeedListModel::Gone) {
            const QColor tint = onAccent ? colour
                                         : (status == FeedListModel::Failed
                                                ? roleColour(ColourRole::Error, option.palette)
                                                : colour);
            painter->drawPixmap(symbol.topLeft(),
                                tintedSymbol(QStringLiteral("exclamationmark.triangle"),
                                             tint,
                                             statusSymbolSize,
                                             painter->device()->devicePixelRatioF()));
        }
    }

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
    // Thousands of rows are measured a batch at a time between events: the window answers
    // while a large list is laid out.
    setLayoutMode(QListView::Batched);
    setBatchSize(layoutBatchRows);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setViewportMargins(0, listVerticalInset, 0, listVerticalInset);
    setMinimumWidth(minimumSidebarWidth);
    setAccessibleName(tr("Feeds"));
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    applyPalette();
}

FeedSidebar::~FeedSidebar() = default;

void FeedSidebar::setSpinning(bool spinning)
{
    m_spinWanted = spinning;
    followSpin();
}

bool FeedSidebar::isSpinning() const
{
    return m_spinWanted;
}

// The timer runs only while a spinner is wanted and the list can be seen.
void FeedSidebar::followSpin()
{
    const bool run = m_spinWanted && isVisible();
    if (run && !m_spinTimer) {
        m_spinTimer = new QTimer(this);
        m_spinTimer->setInterval(spinnerFrameMilliseconds);
        connect(m_spinTimer, &QTimer::timeout, this, &FeedSidebar::repaintSpinners);
    }
    if (run && !m_spinTimer->isActive()) {
        m_spinTimer->start();
    } else if (!run && m_spinTimer) {
        m_spinTimer->stop();
    }
}

// Only the rows on screen whose feed refreshes: a pass over many feeds repaints a few small
// areas, never the whole list.
void FeedSidebar::repaintSpinners()
{
    if (!model()) {
        return;
    }
    const QRect area = viewport()->rect();
    QModelIndex index = indexAt(QPoint(area.width() / 2, area.top()));
    if (!index.isValid() && model()->rowCount() > 0) {
        index = model()->index(0, 0);
    }
    for (; index.isValid(); index = index.siblingAtRow(index.row() + 1)) {
        const QRect rect = visualRect(index);
        if (rect.top() > area.bottom()) {
            break;
        }
        if (index.data(FeedListModel::StatusRole).toInt() == FeedListModel::Refreshing) {
            viewport()->update(rect);
        }
    }
}

// The list view lays every row out again after any change of a row's data: with rows of their
// own heights, each feed's refresh measured the whole list. A row whose height stays (nearly
// always: a status symbol or a count rarely rewraps the title) is only repainted.
void FeedSidebar::dataChanged(const QModelIndex& topLeft,
                              const QModelIndex& bottomRight,
                              const QList<int>& roles)
{
    bool heightsKept = topLeft.isValid() && bottomRight.isValid() && model();
    QStyleOptionViewItem option;
    if (heightsKept) {
        initViewItemOption(&option);
    }
    for (int row = topLeft.row(); heightsKept && row <= bottomRight.row(); ++row) {
        const QModelIndex index = model()->index(row, 0);
        const QRect laidOut = visualRect(index);
        if (!laidOut.isValid()) {
            continue; // not laid out yet: it is measured when its batch comes
        }
        option.rect = laidOut;
        heightsKept =
            itemDelegateForIndex(index)->sizeHint(option, index).height() == laidOut.height();
    }
    if (heightsKept) {
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles); // a repaint, no layout
    } else {
        QListView::dataChanged(topLeft, bottomRight, roles);
    }
}

void FeedSidebar::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    followSpin();
}

void FeedSidebar::hideEvent(QHideEvent* event)
{
    QListView::hideEvent(event);
    followSpin();
}

QSize FeedSidebar::sizeHint() const
{
    return {idealSidebarWidth, m_fitsRows ? fittedHeight() : QListView::sizeHint().height()};
}

QSize FeedSidebar::minimumSizeHint() const
{
    const QSize hint = QListView::minimumSizeHint();
    return m_fitsRows ? QSize(hint.width(), fittedHeight()) : hint;
}

void FeedSidebar::setFitsItsRows(bool fits)
{
    m_fitsRows = fits;
    setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Preferred, fits ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    updateGeometry();
}

int FeedSidebar::fittedHeight() const
{
    int height = 2 * listVerticalInset + 2 * frameWidth();
    for (int row = 0; model() && row < model()->rowCount(); ++row) {
        height += sizeHintForRow(row);
    }
    return height;
}

void FeedSidebar::keyPressEvent(QKeyEvent* event)
{
    if (isContextMenuKey(*event)) {
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        contextMenuEvent(&menu);
        return;
    }
    // With nothing chosen yet, the first move chooses the first row (the last for End), rather
    // than moving on from the row that merely holds the focus.
    const bool choosing = model() && model()->rowCount() > 0 && selectionModel() &&
                          !selectionModel()->hasSelection() && event->modifiers() == Qt::NoModifier;
    if (choosing) {
        int row = -1;
        switch (event->key()) {
        case Qt::Key_Down:
        case Qt::Key_Up:
        case Qt::Key_Home:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            row = 0;
            break;
        case Qt::Key_End:
            row = model()->rowCount() - 1;
            break;
        default:
            break;
        }
        if (row >= 0) {
            selectionModel()->setCurrentIndex(model()->index(row, 0),
                                              QItemSelectionModel::ClearAndSelect);
            event->accept();
            return;
        }
    }
    const QModelIndex current = currentIndex();
    if (model() && model()->rowCount() == 0 && event->key() == Qt::Key_Up) {
        Q_EMIT movedPastTop(); // an empty list still leads to the one above
        event->accept();
        return;
    }
    if (model() && current.isValid() && event->modifiers() == Qt::NoModifier) {
        if (event->key() == Qt::Key_Up && current.row() == 0) {
            Q_EMIT movedPastTop();
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Down && current.row() == model()->rowCount() - 1) {
            Q_EMIT movedPastBottom();
            event->accept();
            return;
        }
    }
    const bool onFolder = current.isValid() && current.data(FeedListModel::RowKindRole).toInt() ==
                                                   FeedListModel::FolderRow;
    const bool collapsed = current.data(FeedListModel::IsCollapsedRole).toBool();
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const int closeKey = rightToLeft ? Qt::Key_Right : Qt::Key_Left;
    const int openKey = rightToLeft ? Qt::Key_Left : Qt::Key_Right;
    if (onFolder && event->modifiers() == Qt::NoModifier &&
        ((event->key() == closeKey && !collapsed) || (event->key() == openKey && collapsed))) {
        Q_EMIT collapseToggleRequested(current);
        event->accept();
        return;
    }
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

void FeedSidebar::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid() &&
        index.data(FeedListModel::RowKindRole).toInt() == FeedListModel::FolderRow) {
        // The chevron and the folder's icon open and close it.
        const QRect row = visualRect(index);
        const int leading = rowInset + rowTextInset + feedIconSize;
        const bool onMark = layoutDirection() == Qt::RightToLeft
                                ? event->pos().x() > row.right() - leading
                                : event->pos().x() < row.left() + leading;
        if (onMark && event->button() == Qt::LeftButton) {
            Q_EMIT collapseToggleRequested(index);
        }
    }
    QListView::mousePressEvent(event);
}

// Only feeds are dragged, one at a time, and only onto folders or the feeds outside them.
void FeedSidebar::startDrag(Qt::DropActions supportedActions)
{
    if (isFeedRow(currentIndex())) {
        QListView::startDrag(supportedActions);
    }
}

void FeedSidebar::dragMoveEvent(QDragMoveEvent* event)
{
    QListView::dragMoveEvent(event);
    const QModelIndex target = indexAt(event->position().toPoint());
    const int kind = target.data(FeedListModel::RowKindRole).toInt();
    const bool allowed =
        event->source() == this &&
        (!target.isValid() || kind == FeedListModel::FolderRow || kind == FeedListModel::FeedRow);
    if (allowed) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void FeedSidebar::dropEvent(QDropEvent* event)
{
    const QModelIndex dragged = currentIndex();
    const QModelIndex target = indexAt(event->position().toPoint());
    if (event->source() != this || !isFeedRow(dragged)) {
        event->ignore();
        return;
    }
    QUuid folderID;
    if (target.data(FeedListModel::RowKindRole).toInt() == FeedListModel::FolderRow) {
        folderID = target.data(FeedListModel::FolderIDRole).toUuid();
    } else if (target.isValid() && isFeedRow(target) &&
               target.data(FeedListModel::IsInFolderRole).toBool()) {
        folderID = target.data(FeedListModel::FolderIDRole).toUuid(); // beside a feed: its folder
    } else if (target.isValid() && !isFeedRow(target)) {
        event->ignore();
        return;
    }
    // The model is not changed by the view: the move goes through the store.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    Q_EMIT feedDropped(dragged.data(FeedListModel::FeedIDRole).toUuid(), folderID);
}

void FeedSidebar::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index =
        event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid()) {
        event->ignore();
        return;
    }
    if (event->reason() == QContextMenuEvent::Mouse) {
        // The menu is about the row under the pointer, so that row is chosen first.
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    QPoint where = event->globalPos();
    if (event->reason() != QContextMenuEvent::Mouse) {
        const QRect row = visualRect(index);
        where = viewport()->mapToGlobal(row.bottomLeft() + QPoint(rowInset + rowTextInset, 0));
    }
    Q_EMIT contextMenuRequested(index, where);
    event->accept();
}

void FeedSidebar::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    viewport()->update(); // the current row's ring
}

void FeedSidebar::focusOutEvent(QFocusEvent* event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

// Rows wrap, so their heights depend on the viewport's width, which also changes when the
// scroll bar comes or goes; measure them again then.
bool FeedSidebar::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->size().width() != resize->oldSize().width()) {
            scheduleDelayedItemsLayout();
            if (m_fitsRows) {
                updateGeometry();
            }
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
