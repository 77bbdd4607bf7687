#include "PostListView.h"

#include "model/ModelContext.h"
#include "ui/PostListModel.h"
#include "ui/PostRowView.h"
#include "ui/Toolkit.h"

#include <QAbstractItemDelegate>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QScrollBar>
#include <QStackedLayout>

namespace tramlo::ui {

namespace {

constexpr int cardGap = 20;
constexpr int listTopBottomPadding = 24;
constexpr int cardSidePadding = 24;
constexpr int cardCornerRadius = PostRowView::cornerRadius;
constexpr int focusRingWidth = 2;
constexpr int layoutBatchSize = 12; // about a screenful of cards
constexpr int scrollStep = 24;

// The space of one row around its card: the list's padding above the first card and below the
// last, the gap below every other card, and the side padding of each card.
QMargins rowMargins(int row, int rowCount)
{
    return {cardSidePadding,
            row == 0 ? listTopBottomPadding : 0,
            cardSidePadding,
            row == rowCount - 1 ? listTopBottomPadding : cardGap};
}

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
        const QRect card = m_list.cardRect(index);
        if (card.isEmpty()) {
            return;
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
        return {width, m_list.cardHeight(index, cardWidth) + margins.top() + margins.bottom()};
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
    m_stamp->hide();
    m_stamp->setAttribute(Qt::WA_DontShowOnScreen);
    setItemDelegate(new PostCardDelegate(*this));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    // Cards are measured a batch at a time between paints: a long feed shows its first cards
    // at once and the rest is measured while the user looks at them.
    setLayoutMode(QListView::Batched);
    setBatchSize(layoutBatchSize);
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
    if (this->model()) {
        disconnect(this->model(), nullptr, this, nullptr);
    }
    QListView::setModel(model);
    forgetHeights();
    if (model) {
        connect(model, &QAbstractItemModel::modelReset, this, &PostCardList::forgetHeights);
        connect(model, &QAbstractItemModel::rowsInserted, this, &PostCardList::forgetHeights);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &PostCardList::forgetHeights);
        connect(model, &QAbstractItemModel::dataChanged, this, &PostCardList::forgetHeights);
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
    card.setRight(row.left() + viewport()->width() - cardSidePadding - 1);
    return card;
}

QRect PostCardList::linkRect(const QModelIndex& index) const
{
    const QRect card = cardRect(index);
    if (card.isEmpty()) {
        return {};
    }
    const QRect link = cardFor(index, card.width()).linkGeometry();
    return link.isEmpty() ? QRect() : link.translated(card.topLeft());
}

bool PostCardList::openLink(const QModelIndex& index) const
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
    m_stamp->setPost(post);
    return m_stamp->openLink();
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
    // Records never change in place, so a post's id, the size and the look name its picture.
    const QString key = QStringLiteral("tramlo-card/%1/%2x%3@%4/%5/%6/%7")
                            .arg(post->id.toString(QUuid::WithoutBraces))
                            .arg(size.width())
                            .arg(size.height())
                            .arg(devicePixelRatio)
                            .arg(palette().cacheKey())
                            .arg(qHash(font().key()))
                            .arg(underlinesLink ? 1 : 0);
    QPixmap picture;
    if (QPixmapCache::find(key, &picture)) {
        return picture;
    }
    PostRowView& stamp = cardFor(index, size.width());
    picture = QPixmap(size * devicePixelRatio);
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
        stamp.setLinkUnderlined(underlinesLink);
        stamp.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        stamp.setLinkUnderlined(false);
    }
    QPixmapCache::insert(key, picture);
    return picture;
}

PostRowView& PostCardList::cardFor(const QModelIndex& index, int width) const
{
    auto* posts = qobject_cast<PostListModel*>(model());
    m_stamp->setPost(posts ? posts->post(index.row()) : nullptr);
    const int height = cardHeight(index, width);
    m_stamp->resize(width, height);
    // The stamp is never shown, so its layout is placed by hand.
    m_stamp->layout()->setGeometry(QRect(0, 0, width, height));
    return *m_stamp;
}

int PostCardList::cardHeight(const QModelIndex& index, int width) const
{
    auto* posts = qobject_cast<PostListModel*>(model());
    if (!posts || !index.isValid()) {
        return 0;
    }
    if (width != m_heightsWidth ||
        m_heights.size() != static_cast<std::size_t>(posts->rowCount())) {
        m_heights.assign(static_cast<std::size_t>(posts->rowCount()), -1);
        m_heightsWidth = width;
    }
    int& height = m_heights[static_cast<std::size_t>(index.row())];
    if (height < 0) {
        if (m_stamp->post() != posts->post(index.row())) {
            m_stamp->setPost(posts->post(index.row()));
        }
        height = m_stamp->heightForWidth(width);
    }
    return height;
}

void PostCardList::forgetHeights()
{
    m_heights.clear();
    m_heightsWidth = -1;
}

void PostCardList::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (currentIndex().isValid()) {
            openLink(currentIndex());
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
    m_pressedLink = QPersistentModelIndex();
    if (event->button() == Qt::LeftButton &&
        linkRect(index).contains(event->position().toPoint())) {
        m_pressedLink = index;
    }
    QListView::mousePressEvent(event);
}

void PostCardList::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool onPressedLink = event->button() == Qt::LeftButton && m_pressedLink.isValid() &&
                               index == m_pressedLink &&
                               linkRect(index).contains(event->position().toPoint());
    m_pressedLink = QPersistentModelIndex();
    QListView::mouseReleaseEvent(event);
    if (onPressedLink) {
        openLink(index);
    }
}

void PostCardList::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    setHoveredLink(linkRect(index).contains(position) ? index : QModelIndex());
    QListView::mouseMoveEvent(event);
}

void PostCardList::leaveEvent(QEvent* event)
{
    setHoveredLink(QModelIndex());
    QListView::leaveEvent(event);
}

void PostCardList::setHoveredLink(const QModelIndex& index)
{
    if (index == m_hoveredLink) {
        return;
    }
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
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) {
        forgetHeights();
        scheduleDelayedItemsLayout();
    }
}

// PostListView

PostListView::PostListView(model::ModelContext& context, model::FeedPtr feed, QWidget* parent)
    : QWidget(parent)
    , m_feed(std::move(feed))
    , m_feedID(m_feed ? m_feed->id : QUuid())
    , m_posts(model::postsOfFeed(context, m_feedID, this))
    , m_model(new PostListModel(*m_posts, this))
    , m_stack(new QStackedLayout(this))
    , m_cards(new PostCardList(this))
    , m_placeholder(new PlaceholderView(QStringLiteral("doc.text"),
                                        tr("No Posts"),
                                        tr("This feed doesn't have any posts yet"),
                                        this))
{
    m_cards->setModel(m_model);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_cards);
    m_stack->addWidget(m_placeholder);
    setFocusProxy(m_cards);
    connect(m_model, &QAbstractItemModel::modelReset, this, &PostListView::showCardsOrPlaceholder);
    showCardsOrPlaceholder();
}

PostListView::~PostListView() = default;

bool PostListView::hasPosts() const
{
    return m_model->rowCount() > 0;
}

void PostListView::showCardsOrPlaceholder()
{
    m_stack->setCurrentWidget(hasPosts() ? static_cast<QWidget*>(m_cards) : m_placeholder);
}

} // namespace tramlo::ui
