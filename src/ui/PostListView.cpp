#include "PostListView.h"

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
#include <QPixmapCache>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <memory>
#include <unordered_set>

namespace tramlo::ui {

namespace {

constexpr int cardSidePadding = 24; // as the cards' own side padding
constexpr int searchFieldTopMargin = 12;

// The live query of what the selection shows. A view's query keeps the posts it showed that no
// longer belong (read in All Unread, unstarred in Starred) for as long as it lives.
model::PostQuery*
postsOf(model::ModelContext& context, const SidebarSelection& selection, QObject* parent)
{
    using Kind = SidebarSelection::Kind;
    switch (selection.kind) {
    case Kind::AllUnread:
    case Kind::Starred: {
        const bool unread = selection.kind == Kind::AllUnread;
        auto shown = std::make_shared<std::vector<model::PostPtr>>();
        return new model::PostQuery(
            context,
            [unread, shown](model::ModelContext& c) {
                std::vector<model::PostPtr> posts =
                    unread ? c.fetchUnreadPosts() : c.fetchStarredPosts();
                std::unordered_set<const model::Post*> taken;
                for (const model::PostPtr& post : posts) {
                    taken.insert(post.get());
                }
                for (const model::PostPtr& post : *shown) {
                    if (!taken.contains(post.get()) && c.post(post->id) == post) {
                        posts.push_back(post);
                    }
                }
                model::sortNewestFirst(posts);
                *shown = posts;
                return posts;
            },
            std::nullopt,
            parent);
    }
    case Kind::Folder:
        return new model::PostQuery(
            context,
            [folderID = selection.id](model::ModelContext& c) {
                std::vector<QUuid> feedIDs;
                for (const model::FeedPtr& feed : c.fetchFeeds()) {
                    if (feed->folderID == folderID) {
                        feedIDs.push_back(feed->id);
                    }
                }
                return c.fetchPosts(feedIDs, model::PostOrder::NewestFirst);
            },
            std::nullopt,
            parent);
    case Kind::Feed:
    case Kind::Nothing:
        break;
    }
    return model::postsOfFeed(context, selection.id, parent);
}

} // namespace

// PostListView

PostListView::PostListView(model::ModelContext& context, model::FeedPtr feed, QWidget* parent)
    : PostListView(context, SidebarSelection::feed(feed ? feed->id : QUuid()), feed, parent)
{}

PostListView::PostListView(model::ModelContext& context,
                           const SidebarSelection& selection,
                           QWidget* parent)
    : PostListView(context, selection, nullptr, parent)
{}

PostListView::PostListView(model::ModelContext& context,
                           const SidebarSelection& selection,
                           model::FeedPtr feed,
                           QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_selection(selection)
    , m_feed(std::move(feed))
    , m_feedID(m_feed ? m_feed->id : QUuid())
    , m_posts(postsOf(context, selection, this))
    , m_model(new PostListModel(*m_posts, this))
    , m_searchField(new QLineEdit(this))
    , m_stack(new QStackedLayout)
    , m_cards(new PostCardList(this))
    , m_placeholder(new PlaceholderView(QStringLiteral("doc.text"),
                                        tr("No Posts"),
                                        tr("This feed doesn't have any posts yet"),
                                        this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_searchField->setObjectName(QStringLiteral("postSearch"));
    m_searchField->setPlaceholderText(tr("Search Posts"));
    m_searchField->setAccessibleName(tr("Search Posts"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->hide();
    m_searchField->installEventFilter(this);
    m_banner = new BannerView(this);
    m_banner->setObjectName(QStringLiteral("feedBanner"));
    m_banner->setButtonText(tr("Try Again"));
    m_banner->hide();
    connect(m_banner, &BannerView::buttonClicked, this, [this] {
        if (m_feed) {
            Q_EMIT tryAgainRequested(m_feed);
        }
    });
    auto* bannerRow = new QHBoxLayout;
    bannerRow->setContentsMargins(cardSidePadding, searchFieldTopMargin, cardSidePadding, 0);
    bannerRow->addWidget(m_banner);
    column->addLayout(bannerRow);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(cardSidePadding, searchFieldTopMargin, cardSidePadding, 0);
    searchRow->addWidget(m_searchField);
    column->addLayout(searchRow);
    column->addLayout(m_stack, 1);

    m_cards->setModel(m_model);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_cards);
    m_stack->addWidget(m_placeholder);
    setFocusProxy(m_cards);
    connect(m_model, &QAbstractItemModel::modelReset, this, &PostListView::showCardsOrPlaceholder);
    connect(m_searchField, &QLineEdit::textChanged, m_model, &PostListModel::setSearchText);
    // Opening a post, or a click on its card, is reading it.
    connect(m_cards, &PostCardList::postOpened, this, &PostListView::markRead);
    connect(m_cards, &PostCardList::postClicked, this, &PostListView::markRead);
    connect(m_cards, &PostCardList::contextMenuAboutToShow, this, &PostListView::addReadActions);
    connect(m_cards, &PostCardList::starToggleRequested, this, [this](const model::PostPtr& post) {
        m_context.setStarred(post, !post->isStarred);
    });
    if (m_selection.kind != SidebarSelection::Kind::Feed) {
        // Cards of several feeds say which feed each comes from.
        m_model->setFeedTitles([&context](const QUuid& feedID) {
            const model::FeedPtr named = context.feed(feedID);
            return named ? model::displayTitle(*named) : QString();
        });
    }
    // The feed record changes in place when a refresh records its outcome.
    connect(&context, &model::ModelContext::feedsChanged, this, [this, &context] {
        if (m_feed && context.announcedFeedChanges().find(m_feed->id)) {
            showFeedStatus();
        }
    });
    showCardsOrPlaceholder();
    showFeedStatus();
}

PostListView::~PostListView() = default;

void PostListView::showFeedStatus()
{
    const FeedListModel::FeedStatus status =
        m_feed ? FeedListModel::statusOf(*m_feed) : FeedListModel::Fine;
    if (status != FeedListModel::Failed && status != FeedListModel::Gone) {
        m_banner->hide();
        return;
    }
    m_banner->setText(status == FeedListModel::Gone ? tr("This feed has ended")
                                                    : m_feed->lastRefreshError.value_or(QString()));
    m_banner->setDetail(FeedListModel::lastUpdatedText(*m_feed, QDateTime::currentDateTimeUtc()));
    m_banner->show();
}

bool PostListView::hasPosts() const
{
    return m_model->rowCount() > 0;
}

void PostListView::markRead(const model::PostPtr& post)
{
    if (post && !post->isRead) {
        m_context.setRead(post, true);
    }
}

void PostListView::addReadActions(QMenu* menu, const model::PostPtr& post)
{
    menu->addSeparator();
    QAction* toggle = menu->addAction(post->isRead ? tr("Mark as Unread") : tr("Mark as Read"));
    connect(toggle, &QAction::triggered, this, [this, post] {
        m_context.setRead(post, !post->isRead);
    });
    QAction* star = menu->addAction(post->isStarred ? tr("Unstar") : tr("Star"));
    star->setShortcut(QKeySequence(Qt::Key_S)); // shown in the menu; the cards take the key
    connect(star, &QAction::triggered, this, [this, post] {
        m_context.setStarred(post, !post->isStarred);
    });
}

bool PostListView::moveToNextUnread()
{
    const int rows = m_model->rowCount();
    const int current = m_cards->currentIndex().isValid() ? m_cards->currentIndex().row() : -1;
    // A feed's list is done at its end; a view's or folder's starts over from the top.
    const bool wraps = m_selection.kind != SidebarSelection::Kind::Feed;
    const int steps = wraps ? rows : rows - current - 1;
    for (int step = 1; step <= steps; ++step) {
        const int row = (current + step) % rows;
        const model::PostPtr post = m_model->post(row);
        if (post && !post->isRead) {
            const QModelIndex index = m_model->index(row);
            m_cards->setCurrentIndex(index);
            m_cards->scrollTo(index, QAbstractItemView::PositionAtTop);
            m_cards->setFocus(Qt::OtherFocusReason);
            markRead(post);
            return true;
        }
    }
    return false;
}

void PostListView::showFind()
{
    m_searchField->show();
    m_searchField->setFocus(Qt::ShortcutFocusReason);
    m_searchField->selectAll();
}

void PostListView::hideFind()
{
    m_searchField->clear();
    m_searchField->hide();
    m_cards->setFocus(Qt::OtherFocusReason);
}

bool PostListView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_searchField && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            hideFind();
            return true;
        }
        if (key->key() == Qt::Key_Down && hasPosts()) {
            // From the field straight into the results.
            m_cards->setFocus(Qt::TabFocusReason);
            if (!m_cards->currentIndex().isValid()) {
                m_cards->setCurrentIndex(m_model->index(0));
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PostListView::showCardsOrPlaceholder()
{
    using Kind = SidebarSelection::Kind;
    if (m_model->isSearching() && m_model->postCount() > 0) {
        m_placeholder->setTexts(tr("No Results"), QString());
    } else if (m_selection.kind == Kind::AllUnread) {
        m_placeholder->setTexts(tr("No Unread Posts"), tr("You have read every post"));
    } else if (m_selection.kind == Kind::Starred) {
        m_placeholder->setTexts(tr("No Starred Posts"),
                                tr("Star a post with S or its menu to keep it here"));
    } else if (m_selection.kind == Kind::Folder) {
        m_placeholder->setTexts(tr("No Posts"),
                                tr("The feeds of this folder don't have any posts yet"));
    } else {
        m_placeholder->setTexts(tr("No Posts"), tr("This feed doesn't have any posts yet"));
    }
    m_stack->setCurrentWidget(hasPosts() ? static_cast<QWidget*>(m_cards) : m_placeholder);
}

} // namespace tramlo::ui
