/*
 * Shows posts as cards without a widget per row: one hidden PostRowView, the stamp, is loaded with
 * a post, measured or rendered, and the result is kept as a height or a pixmap. The delegate asks
 * the list for both: sizeHint may settle for an estimated height, and painting such a row measures
 * it and queues a new layout. Kept heights and pictures depend on a signature of the post's
 * content, so a record changed in place is measured and drawn anew. Hit testing, opening links and
 * drawing share the stamp, so each loads its own post before relying on what the stamp holds.
 */
#include "PostCardList.h"

#include "model/ModelContext.h"
#include "ui/BannerView.h"
#include "ui/FeedListModel.h"
#include "ui/PostListModel.h"
#include "ui/PostRowView.h"
#include "ui/Toolkit.h"

#include <QAbstractItemDelegate>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tramlo::ui {

namespace {

constexpr int cardGap = 20;
constexpr int listTopBottomPadding = 24;
constexpr int cardSidePadding = 24;
constexpr int cardCornerRadius = PostRowView::cornerRadius;
constexpr int focusRingWidth = 2;
constexpr int layoutBatchSize = 12;                    // about a screenful of cards
constexpr int measuredFirstRows = 2 * layoutBatchSize; // the first screen is never estimated
constexpr int scrollStep = 24;

// What a card shows, in short: a card is measured and drawn again when it changes.
std::size_t cardSignature(const model::Post& post)
{
    // Texts count by their beginning and their full length, which keeps the hash cheap for a long
    // description. The -1 tells a missing description or date from an empty or early one: an empty
    // description has size 0.
    return qHashMulti(0,
                      post.isRead,
                      post.isStarred,
                      QStringView(post.title).left(titleLayoutLimit),
                      post.title.size(),
                      post.postDescription ? post.postDescription->size() : -1,
                      post.postDescription ? QStringView(*post.postDescription).left(64)
                                           : QStringView(),
                      post.publicationDate ? post.publicationDate->toMSecsSinceEpoch() : -1,
                      post.link);
}

// The space of one row around its card: the list's padding above the first card and below the
// last, the gap below every other card, and the side padding of each card.
QMargins rowMargins(int row, int rowCount)
{
    // With three rows the top and bottom margins are 24 and 20, then 0 and 20, then 0 and 24; a
    // single row gets 24 on both sides. The result depends on the row count, so sizeHint and
    // cardRect must both pass the model's current one.
    return {cardSidePadding,
            row == 0 ? listTopBottomPadding : 0,
            cardSidePadding,
            row == rowCount - 1 ? listTopBottomPadding : cardGap};
}

// Holds no state of its own: heights, pictures and the hovered link live in the list, which is
// also its parent.
class PostCardDelegate : public QAbstractItemDelegate
{
public:
    explicit PostCardDelegate(PostCardList& list)
        : QAbstractItemDelegate(&list)
        , m_list(list)
    {}

    void paint(QPainter* painter,
               const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // The card comes from the list and not from option.rect, so painting and hit testing agree
        // on where it is.
        QRect card = m_list.cardRect(index);
        if (card.isEmpty()) {
            return;
        }
        // Must run before cardPixmap, which may measure the card itself through cardFor; the row
        // would then count as measured and its estimated height would never be corrected.
        if (!m_list.isMeasured(index, card.width())) {
            // Shown for the first time: its real height replaces the estimate.
            m_list.measureShown(index, card.width());
        }
        const bool current = option.state.testFlag(QStyle::State_HasFocus);
        painter->drawPixmap(card.topLeft(),
                            m_list.cardPixmap(index,
                                              card.size(),
                                              painter->device()->devicePixelRatioF(),
                                              current || m_list.hoveredLink() == index));

        if (current) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            QColor ring = roleColour(ColourRole::Accent, option.palette);
            ring.setAlphaF(0.7F);
            painter->setPen(QPen(ring, focusRingWidth));
            painter->setBrush(Qt::NoBrush);
            // A pen is centred on its path, so the ring moves inwards by half its width (1 of 2
            // pixels) to stay inside the card, and its corner radius shrinks by as much.
            const qreal inset = focusRingWidth / 2.0;
            painter->drawRoundedRect(QRectF(card).adjusted(inset, inset, -inset, -inset),
                                     cardCornerRadius - inset,
                                     cardCornerRadius - inset);
            painter->restore();
        }
    }

    QSize sizeHint(const QStyleOptionViewItem& /*option*/, const QModelIndex& index) const override
    {
        const int width = m_list.viewport()->width();
        const QMargins margins = rowMargins(index.row(), m_list.model()->rowCount());
        const int cardWidth = std::max(1, width - margins.left() - margins.right());
        // The first 24 rows are measured at once; a later row gets its real height only if one is
        // kept for this very width and content. Otherwise the cheaper estimate stands in until the
        // row is painted.
        const int height = index.row() < measuredFirstRows || m_list.isMeasured(index, cardWidth)
                               ? m_list.cardHeight(index, cardWidth)
                               : m_list.estimatedCardHeight(index, cardWidth);
        // A first card 200 high, with more cards below, makes a row of 24 + 200 + 20 = 244.
        return {width, height + margins.top() + margins.bottom()};
    }

private:
    PostCardList& m_list;
};

} // namespace

// PostCardList

PostCardList::PostCardList(QWidget* parent)
    : QListView(parent)
    , m_stamp(new PostRowView(nullptr, this))
{
    // Hidden explicitly, because a child widget would otherwise appear together with its parent.
    m_stamp->hide();
    m_stamp->setAttribute(Qt::WA_DontShowOnScreen);
    setItemDelegate(new PostCardDelegate(*this));
    setFrameShape(QFrame::NoFrame);
    // The current index alone marks a card, for the keyboard and the focus ring.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Card heights depend on the width, so a resized list has to be laid out again.
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    // Cards are measured a batch at a time between paints: a long feed shows its first cards
    // at once and the rest is measured while the user looks at them.
    setLayoutMode(QListView::Batched);
    setBatchSize(layoutBatchSize);
    // Moves must arrive with no button pressed, or a link would not be underlined under the
    // pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    verticalScrollBar()->setSingleStep(scrollStep);
    setAccessibleName(tr("Posts"));
    // The cards stand on the window's colour, not on the white of a text field.
    viewport()->setBackgroundRole(QPalette::Window);
}

PostCardList::~PostCardList() = default;

void PostCardList::setModel(QAbstractItemModel* model)
{
    // Comes before the base call: afterwards model() is the new model, and cutting its connections
    // would also cut those QListView has just made.
    if (this->model()) {
        disconnect(this->model(), nullptr, this, nullptr);
    }
    QListView::setModel(model);
    // Heights are keyed by the post's address, and an address that was freed can come back with
    // another post.
    forgetHeights();
    if (auto* posts = qobject_cast<PostListModel*>(model)) {
        // Heights are kept by post: a search only narrows the rows, a reload reads new records.
        connect(posts, &PostListModel::postsReloaded, this, &PostCardList::forgetHeights);
        // A post changed in place is measured again by its signature; nothing to forget.
    }
}

QRect PostCardList::cardRect(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return {};
    }
    const QRect row = visualRect(index);
    if (!row.isValid()) {
        return {}; // not measured yet
    }
    QRect card = row.marginsRemoved(rowMargins(index.row(), model()->rowCount()));
    // The width follows the viewport, as in sizeHint, so both ask for heights at the same width.
    // In a viewport 600 wide the card runs from 24 to 575, which is 552 pixels, as QRect's right
    // edge is inclusive.
    card.setRight(row.left() + viewport()->width() - cardSidePadding - 1);
    return card;
}

QRect PostCardList::linkRect(const QModelIndex& index) const
{
    const QRect card = cardRect(index);
    if (card.isEmpty()) {
        return {};
    }
    // The stamp is loaded and laid out for this card, and its link, given in card coordinates, is
    // moved to the card's place in the viewport.
    const QRect link = cardFor(index, card.width()).linkGeometry();
    return link.isEmpty() ? QRect() : link.translated(card.topLeft());
}

// Returns false without a signal when the post has no usable address; linkFailed is emitted only
// when opening one was tried and failed.
bool PostCardList::openLink(const QModelIndex& index)
{
    auto* posts = qobject_cast<PostListModel*>(model());
    if (!posts || !index.isValid()) {
        return false;
    }
    const model::PostPtr post = posts->post(index.row());
    const std::optional<QUrl> url = post ? PostRowView::readMoreURL(post->link) : std::nullopt;
    if (!url) {
        return false;
    }
    // The stamp may still hold whichever card was last measured or drawn.
    m_stamp->setPost(post, posts->feedTitle(*post), posts->sharesDayWithAnother(*post));
    const bool opened = m_stamp->openLink();
    if (opened) {
        Q_EMIT postOpened(post);
    } else {
        Q_EMIT linkFailed(*url);
    }
    return opened;
}

QPixmap PostCardList::cardPixmap(const QModelIndex& index,
                                 QSize size,
                                 qreal devicePixelRatio,
                                 bool underlinesLink) const
{
    auto* posts = qobject_cast<PostListModel*>(model());
    const model::PostPtr post = posts ? posts->post(index.row()) : nullptr;
    if (!post || size.isEmpty()) {
        return {};
    }
    // A post's id, what it shows (records change in place: read state, a refreshed text), the
    // size and the look name its picture.
    const QString key =
        QStringLiteral("tramlo-card/%1-%8/%2x%3@%4/%5/%6/%7")
            .arg(post->id.toString(QUuid::WithoutBraces))
            .arg(size.width())
            .arg(size.height())
            .arg(devicePixelRatio)
            .arg(palette().cacheKey())
            .arg(qHash(font().key()))
            .arg(underlinesLink ? 1 : 0)
            .arg(qHashMulti(
                cardSignature(*post), posts->feedTitle(*post), posts->sharesDayWithAnother(*post)));
    // The palette and the font are part of the key, so a changed look simply misses here, and
    // pictures in the old look drop out as the cache fills. A copy is returned because the cache
    // owns the kept pixmap and may delete it at a later insert.
    if (const QPixmap* kept = m_pictures.object(key)) {
        return *kept;
    }
    // The stamp takes its measured height while the picture keeps the size asked for. As long as a
    // row stands at its estimate the two can differ; the size is in the key, so the next layout
    // gets a new picture.
    PostRowView& stamp = cardFor(index, size.width());
    // A card of 552 by 200 at a ratio of 1.5 gets 828 by 300 device pixels; with the ratio set on
    // the pixmap, the painting below keeps to logical coordinates.
    QPixmap picture(size * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(Qt::transparent);
    {
        // Drawn off-screen first: a widget rendered straight into another widget's paint event
        // lands at the wrong place once the list is not at the window's corner.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(QPointF(), QSizeF(size)), cardCornerRadius, cardCornerRadius);
        painter.setClipPath(shape); // content reaching into the corners is cut
        // The underline is set for this one rendering and taken back after it, as the next card
        // uses the same stamp.
        stamp.setLinkUnderlined(underlinesLink);
        stamp.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        stamp.setLinkUnderlined(false);
    }
    const auto kibibytes = [devicePixelRatio](QSize area) {
        const qreal pixels = area.width() * area.height() * devicePixelRatio * devicePixelRatio;
        return static_cast<qsizetype>(pixels * 4 / 1024) + 1;
    };
    // At four bytes a pixel, a card of 552 by 200 at a ratio of 2 costs 1725 + 1 = 1726. The added
    // 1 keeps a tiny picture from counting as free.
    const qsizetype cost = kibibytes(size);
    // Room for about two viewports of pictures, set at each insert so that it follows the window's
    // size. It is never less than this picture's cost, because QCache deletes an object at once
    // when it costs more than the maximum.
    m_pictures.setMaxCost(std::max(2 * kibibytes(viewport()->size()), cost));
    m_pictures.insert(key, new QPixmap(picture), cost);
    return picture;
}

// Returns the shared stamp itself, so its content holds only until another card is measured, drawn
// or hit-tested.
PostRowView& PostCardList::cardFor(const QModelIndex& index, int width) const
{
    auto* posts = qobject_cast<PostListModel*>(model());
    const model::PostPtr post = posts ? posts->post(index.row()) : nullptr;
    // Needed even though cardHeight also loads the stamp: it does so only when it has to measure,
    // and a kept height would leave another post in place.
    m_stamp->setPost(post,
                     post ? posts->feedTitle(*post) : QString(),
                     post && posts->sharesDayWithAnother(*post));
    const int height = cardHeight(index, width);
    m_stamp->resize(width, height);
    // The stamp is never shown, so its layout is placed by hand.
    m_stamp->layout()->setGeometry(QRect(0, 0, width, height));
    return *m_stamp;
}

int PostCardList::cardHeight(const QModelIndex& index, int width) const
{
    auto* posts = qobject_cast<PostListModel*>(model());
    const model::PostPtr post = posts && index.isValid() ? posts->post(index.row()) : nullptr;
    if (!post) {
        return 0;
    }
    // Heights are kept for one width at a time. Going from 552 to 532 drops them all, and asking
    // for two widths in turn would measure every time.
    if (width != m_heightsWidth) {
        m_heights.clear();
        m_heightsWidth = width;
    }
    const std::size_t signature = cardSignature(*post);
    const auto found = m_heights.constFind(post.get());
    if (found != m_heights.constEnd() && found->signature == signature) {
        return found->height;
    }
    // Also when it is the stamp's post: its fields may have changed.
    m_stamp->setPost(post, posts->feedTitle(*post), posts->sharesDayWithAnother(*post));
    const int height = m_stamp->heightForWidth(width);
    // Replaces the entry of the same post if its signature was out of date.
    m_heights.insert(post.get(), {height, signature});
    return height;
}

// The post is handed over directly, so the stamp need not be loaded with it, and nothing is kept:
// the row still counts as unmeasured.
int PostCardList::estimatedCardHeight(const QModelIndex& index, int width) const
{
    auto* posts = qobject_cast<PostListModel*>(model());
    const model::PostPtr post = posts && index.isValid() ? posts->post(index.row()) : nullptr;
    return post ? m_stamp->estimatedHeightForWidth(*post, width) : 0;
}

// Only looks, whereas cardHeight measures and drops the heights of another width. A post whose
// content changed since it was measured counts as unmeasured.
bool PostCardList::isMeasured(const QModelIndex& index, int width) const
{
    auto* posts = qobject_cast<PostListModel*>(model());
    const model::PostPtr post = posts && index.isValid() ? posts->post(index.row()) : nullptr;
    if (!post || width != m_heightsWidth) {
        return false;
    }
    const auto found = m_heights.constFind(post.get());
    return found != m_heights.constEnd() && found->signature == cardSignature(*post);
}

void PostCardList::measureShown(const QModelIndex& index, int width) const
{
    const int estimate = estimatedCardHeight(index, width);
    // cardHeight stands first in the condition because it also stores the height: with the flag
    // tested first, further cards of the same paint would go unmeasured once a layout is queued.
    // The flag lets one layout serve them all.
    if (cardHeight(index, width) != estimate && !m_relayoutQueued) {
        // Not from inside the paint: the rows are placed again once it has ended.
        m_relayoutQueued = true;
        // The list is the call's context object, so the call is dropped if the list is destroyed
        // first.
        QMetaObject::invokeMethod(
            const_cast<PostCardList*>(this),
            [this] {
                // Cleared before the layout is scheduled, so that cards which come into view
                // through it can queue another.
                m_relayoutQueued = false;
                const_cast<PostCardList*>(this)->scheduleDelayedItemsLayout();
            },
            Qt::QueuedConnection);
    }
}

void PostCardList::forgetHeights()
{
    m_heights.clear();
    // No card has this width, so isMeasured says no until cardHeight has run again. The pictures
    // may stay, since their keys name content, size and look.
    m_heightsWidth = -1;
}

// Returns null when the row has no post. The menu is not shown here; it deletes itself once it has
// been shown and closed.
QMenu* PostCardList::contextMenuFor(const QModelIndex& index)
{
    auto* posts = qobject_cast<PostListModel*>(model());
    const model::PostPtr post = posts && index.isValid() ? posts->post(index.row()) : nullptr;
    if (!post) {
        return nullptr;
    }
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::optional<QUrl> url = PostRowView::readMoreURL(post->link);
    QAction* open = menu->addAction(tr("&Open Link"));
    open->setEnabled(url.has_value());
    // Rows may move while the menu is open: a persistent index follows its row and turns invalid
    // when the row is removed.
    const QPersistentModelIndex row(index);
    connect(open, &QAction::triggered, this, [this, row] {
        if (row.isValid()) {
            openLink(row);
        }
    });
    QAction* copy = menu->addAction(tr("&Copy Link"));
    copy->setEnabled(!post->link.trimmed().isEmpty());
    // The link is captured by value, so copying works even if the post has gone by then.
    connect(copy, &QAction::triggered, this, [link = post->link.trimmed()] {
        QGuiApplication::clipboard()->setText(link);
    });
    // Emitted before the menu pops up, so a receiver can still add its own actions.
    Q_EMIT contextMenuAboutToShow(menu, post);
    return menu;
}

void PostCardList::contextMenuEvent(QContextMenuEvent* event)
{
    // A click concerns the card under the pointer, a key the current card. With neither, the event
    // is ignored and goes on to the parent widget.
    QModelIndex index =
        event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid()) {
        event->ignore();
        return;
    }
    setCurrentIndex(index);
    QPoint where = event->globalPos();
    if (event->reason() != QContextMenuEvent::Mouse) {
        // From the keyboard: at the card, not wherever the pointer happens to be.
        const QRect card = cardRect(index);
        where = viewport()->mapToGlobal(card.topLeft() + QPoint(cardSidePadding, cardSidePadding));
    }
    if (QMenu* menu = contextMenuFor(index)) {
        menu->popup(where);
    }
    event->accept();
}

void PostCardList::keyPressEvent(QKeyEvent* event)
{
    if (isContextMenuKey(*event)) {
        // The positions may stay empty, because a keyboard menu is placed at the current card.
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        contextMenuEvent(&menu);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Without a current card the key falls through to QListView, as the arrow keys do.
        if (currentIndex().isValid()) {
            openLink(currentIndex());
            event->accept();
            return;
        }
        break;
    case Qt::Key_S:
        // Only the bare key toggles the star; with a modifier it is passed on.
        if (auto* posts = qobject_cast<PostListModel*>(model());
            posts && currentIndex().isValid() && event->modifiers() == Qt::NoModifier) {
            if (const model::PostPtr post = posts->post(currentIndex().row())) {
                Q_EMIT starToggleRequested(post);
            }
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

void PostCardList::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Every press starts afresh, so one with another button also cancels a pending click.
    m_pressedLink = QPersistentModelIndex();
    m_pressedCard = QPersistentModelIndex();
    // The link is tested first because it lies inside the card, and only one of the two is
    // remembered. The indexes are persistent, as rows can change before the release.
    if (event->button() == Qt::LeftButton &&
        linkRect(index).contains(event->position().toPoint())) {
        m_pressedLink = index;
    } else if (event->button() == Qt::LeftButton &&
               cardRect(index).contains(event->position().toPoint())) {
        m_pressedCard = index;
    }
    QListView::mousePressEvent(event);
}

void PostCardList::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // A click on the link must begin and end on it: pressed there and released on the card's text,
    // it does nothing. Pressed on the text and released on the link, it counts as a click on the
    // card.
    const bool onPressedLink = event->button() == Qt::LeftButton && m_pressedLink.isValid() &&
                               index == m_pressedLink &&
                               linkRect(index).contains(event->position().toPoint());
    const bool onPressedCard =
        event->button() == Qt::LeftButton && m_pressedCard.isValid() && index == m_pressedCard;
    // Forgotten before the base class and any receiver of the signals below run; the answers are
    // already in the two flags.
    m_pressedLink = QPersistentModelIndex();
    m_pressedCard = QPersistentModelIndex();
    QListView::mouseReleaseEvent(event);
    if (onPressedLink) {
        openLink(index);
    } else if (onPressedCard && cardRect(index).contains(event->position().toPoint())) {
        if (auto* posts = qobject_cast<PostListModel*>(model())) {
            Q_EMIT postClicked(posts->post(index.row()));
        }
    }
}

void PostCardList::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    // An invalid index has an empty link rectangle, which contains no point, so empty space clears
    // the hover.
    setHoveredLink(linkRect(index).contains(position) ? index : QModelIndex());
    QListView::mouseMoveEvent(event);
}

void PostCardList::leaveEvent(QEvent* event)
{
    // No further move arrives once the pointer has left, so the underline would otherwise stay.
    setHoveredLink(QModelIndex());
    QListView::leaveEvent(event);
}

void PostCardList::setHoveredLink(const QModelIndex& index)
{
    if (index == m_hoveredLink) {
        return;
    }
    // Both the card losing the underline and the one gaining it are repainted; the underline is
    // part of the picture's key, so each paint picks the matching picture.
    update(m_hoveredLink);
    m_hoveredLink = index;
    update(m_hoveredLink);
    if (index.isValid()) {
        viewport()->setCursor(Qt::PointingHandCursor);
    } else {
        viewport()->unsetCursor();
    }
}

void PostCardList::changeEvent(QEvent* event)
{
    QListView::changeEvent(event);
    // Only a font change alters heights. A new palette needs no layout, because the pictures are
    // keyed by it.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) {
        forgetHeights();
        scheduleDelayedItemsLayout();
    }
}

} // namespace tramlo::ui
