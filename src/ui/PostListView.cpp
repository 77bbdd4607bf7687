/*
 * Shows the posts of one sidebar selection as a searchable column of cards with a reading pane,
 * and turns what is done there into changes of the records. The selection chooses a live query,
 * the query feeds a PostListModel, and the model feeds the cards; a reset of the model decides
 * again between cards and placeholder. Clicks, moves of the current card and the step to the next
 * unread post meet in readPost, which fills the pane and marks the post read through the context.
 * Two flags, m_readerBeside from the width and m_readerOpen from what was opened, tell
 * arrangeReader whether cards and pane share the row or take turns.
 */
#include "PostListView.h"

#include "model/ModelContext.h"
#include "sync/PostImages.h"
#include "ui/BannerView.h"
#include "ui/FeedListModel.h"
#include "ui/PostListModel.h"
#include "ui/PostReaderView.h"
#include "ui/PostRowView.h"
#include "ui/Toolkit.h"
#include "ui/WindowLayout.h"

#include <QAbstractItemDelegate>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSettings>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <unordered_set>

namespace tramlo::ui {

namespace {

constexpr int cardSidePadding = 24; // as the cards' own side padding
constexpr int searchFieldTopMargin = 12;
// The pane stands beside the cards from this width of the post area on; the cards keep the
// width of a comfortable column there.
constexpr int readerBesideWidth = 700;
constexpr int besideCardsMinimumWidth = 320;
constexpr int besideCardsMaximumWidth = 440;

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
        // Held by both functions given to the query, so a reload from the start and a later page
        // work on the same list; it lives as long as they do.
        auto shown = std::make_shared<std::vector<model::PostPtr>>();
        // The list from its start: a page, and the posts shown before that no longer belong.
        const auto fromStart = [shown](model::ModelContext& c, const model::PostPage& page) {
            // A copy, because page.posts is still needed below to find where the page ends.
            std::vector<model::PostPtr> posts = page.posts;
            std::unordered_set<const model::Post*> taken;
            for (const model::PostPtr& post : posts) {
                taken.insert(post.get());
            }
            for (const model::PostPtr& post : *shown) {
                // A kept post must still be the very record the context has under its id; one that
                // was deleted or replaced drops out here.
                if (!taken.contains(post.get()) && c.post(post->id) == post) {
                    posts.push_back(post);
                }
            }
            // Kept posts were appended at the end, so they are sorted into place. The full list is
            // stored in shown before the cut below, or posts beyond the cut would be forgotten
            // instead of returning with a later page.
            model::sortNewestFirst(posts);
            *shown = posts;
            // With a page of days 9, 7, 5 and kept posts of days 8 and 3, the sorted list is 9, 8,
            // 7, 5, 3 and is cut after 5. A complete page has nothing to follow, so nothing is
            // cut; an empty one has no last post to look for.
            if (!page.isComplete && !page.posts.empty()) {
                // Those kept beyond the page's last post come back with the page they are in.
                const auto last = std::find(posts.begin(), posts.end(), page.posts.back());
                posts.erase(last + 1, posts.end());
            }
            return model::PostQuery::Page{
                .records = std::move(posts), .isComplete = page.isComplete, .fromStart = true};
        };
        auto* query = new model::PostQuery(
            context,
            [unread, fromStart](model::ModelContext& c, std::size_t limit) {
                return fromStart(
                    c, unread ? c.fetchUnreadPostsPage(limit) : c.fetchStarredPostsPage(limit));
            },
            model::postPageSize,
            std::nullopt,
            parent);
        query->setContinuation([unread, shown, fromStart](model::ModelContext& c,
                                                          const std::vector<model::PostPtr>& loaded,
                                                          std::size_t limit) {
            model::PostPage page = unread ? c.fetchUnreadPostsPageAfter(loaded, limit)
                                          : c.fetchStarredPostsPageAfter(loaded, limit);
            // A page that begins at the top again replaces what was loaded, so it takes the same
            // way as a first page, which also rebuilds shown.
            if (page.fromStart) {
                return fromStart(c, page);
            }
            std::vector<model::PostPtr> posts = page.posts;
            // Holds the earlier pages' posts as well as this page's, so a kept post that is
            // already a row is not added a second time.
            std::unordered_set<const model::Post*> taken;
            for (const model::PostPtr& post : loaded) {
                taken.insert(post.get());
            }
            for (const model::PostPtr& post : page.posts) {
                taken.insert(post.get());
            }
            // Which posts shown held before this page, so that the page's own posts are added to
            // it once.
            std::unordered_set<const model::Post*> wasShown;
            for (const model::PostPtr& post : *shown) {
                wasShown.insert(post.get());
            }
            // Those kept that were beyond the last page's last post follow it.
            for (const model::PostPtr& post : *shown) {
                if (!taken.contains(post.get()) && c.post(post->id) == post) {
                    posts.push_back(post);
                }
            }
            // After rows down to day 5, a page of days 4 and 2 with a kept post of day 3 becomes
            // 4, 3, 2.
            model::sortNewestFirst(posts);
            for (const model::PostPtr& post : page.posts) {
                if (!wasShown.contains(post.get())) {
                    // Appended after the loop over shown has ended; growing the vector inside that
                    // loop would invalidate its iterators.
                    shown->push_back(post);
                }
            }
            // The same cut as for a first page: a kept post older than this page's last one waits
            // in shown for a later page.
            if (!page.isComplete && !page.posts.empty()) {
                const auto last = std::find(posts.begin(), posts.end(), page.posts.back());
                posts.erase(last + 1, posts.end());
            }
            return model::PostQuery::Page{.records = std::move(posts),
                                          .isComplete = page.isComplete};
        });
        return query;
    }
    case Kind::Folder: {
        // The folder's feeds are looked up at each fetch rather than once, so a feed moved in or
        // out counts from the next fetch on. The id is captured by value, as the selection is a
        // reference that may be gone by then.
        const auto feedsOf = [folderID = selection.id](model::ModelContext& c) {
            std::vector<QUuid> feedIDs;
            for (const model::FeedPtr& feed : c.fetchFeeds()) {
                if (feed->folderID == folderID) {
                    feedIDs.push_back(feed->id);
                }
            }
            return feedIDs;
        };
        auto* query = new model::PostQuery(
            context,
            [feedsOf](model::ModelContext& c, std::size_t limit) {
                model::PostPage page = c.fetchPostsPage(feedsOf(c), limit);
                return model::PostQuery::Page{.records = std::move(page.posts),
                                              .isComplete = page.isComplete};
            },
            model::postPageSize,
            std::nullopt,
            parent);
        query->setContinuation([feedsOf](model::ModelContext& c,
                                         const std::vector<model::PostPtr>& loaded,
                                         std::size_t limit) {
            model::PostPage page = c.fetchPostsPageAfter(feedsOf(c), loaded, limit);
            // fromStart is passed on, so the query learns when the page replaces the loaded posts
            // instead of following them.
            return model::PostQuery::Page{.records = std::move(page.posts),
                                          .isComplete = page.isComplete,
                                          .fromStart = page.fromStart};
        });
        return query;
    }
    // Nothing takes the same way as a feed, with the id the selection carries.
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

// Without a feed record the banner stays hidden, and readPost looks up the feed of each post it
// shows.
PostListView::PostListView(model::ModelContext& context,
                           const SidebarSelection& selection,
                           QWidget* parent)
    : PostListView(context, selection, nullptr, parent)
{}

// The model's constructor reads the query's results, so m_posts must be initialised before
// m_model; the order of the members in the class decides that, not the order of this list.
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
    // eventFilter takes Escape and Down from the field.
    m_searchField->installEventFilter(this);
    m_banner = new BannerView(this);
    m_banner->setObjectName(QStringLiteral("feedBanner"));
    m_banner->setButtonText(tr("Try Again"));
    m_banner->hide();
    connect(m_banner, &BannerView::buttonClicked, this, [this] {
        if (m_feed) {
            // Not the old error while the new try is under way; its outcome replaces this.
            m_banner->setText(tr("Trying again\u2026"));
            m_banner->setDetail(QString());
            // Without its text until showFeedStatus puts it back along with the next outcome.
            m_banner->setButtonText(QString());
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

    // Must come before the connection to the selection model below: setting a model gives the view
    // a new selection model, and a connection to the former one would hear nothing of the cards.
    m_cards->setModel(m_model);
    m_readingArea = new QWidget(this);
    auto* row = new QHBoxLayout(m_readingArea);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_cards->setParent(m_readingArea);
    row->addWidget(m_cards);
    m_reader = new PostReaderView(m_readingArea);
    // The stretch gives the pane the width that the cards leave.
    row->addWidget(m_reader, 1);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_readingArea);
    m_stack->addWidget(m_placeholder);
    setFocusProxy(m_cards);
    // A reload that changes the rows and a new search both end in a reset, so this covers a list
    // that becomes empty or fills again.
    connect(m_model, &QAbstractItemModel::modelReset, this, &PostListView::showCardsOrPlaceholder);
    connect(m_searchField, &QLineEdit::textChanged, m_model, &PostListModel::setSearchText);
    // Opening a post, or a click on its card, is reading it.
    connect(m_cards, &PostCardList::postOpened, this, &PostListView::markRead);
    connect(m_cards, &PostCardList::postClicked, this, &PostListView::markRead);
    connect(m_cards, &PostCardList::contextMenuAboutToShow, this, &PostListView::addReadActions);
    connect(m_cards, &PostCardList::linkFailed, this, &PostListView::showLinkFailure);
    connect(m_cards, &PostCardList::starToggleRequested, this, [this](const model::PostPtr& post) {
        m_context.setStarred(post, !post->isStarred);
    });
    if (m_selection.kind != SidebarSelection::Kind::Feed) {
        // Cards of several feeds say which feed each comes from.
        m_model->setFeedTitles([&context](const QUuid& feedID) {
            // The feed may be gone while its posts are still listed; the card then names none. The
            // context is captured by reference and must outlive the model.
            const model::FeedPtr named = context.feed(feedID);
            return named ? model::displayTitle(*named) : QString();
        });
    }
    // Selecting a card is reading it: a click, or Up/Down while the pane stands beside.
    connect(m_cards, &PostCardList::postClicked, this, &PostListView::readPost);
    connect(m_cards->selectionModel(),
            &QItemSelectionModel::currentChanged,
            this,
            [this](const QModelIndex& current) {
                // In a narrow view, opening a post hides the cards, so merely moving between them
                // must not do it. The current index is invalid when no card is current, as after a
                // reset.
                if (m_readerBeside && current.isValid()) {
                    readPost(m_model->post(current.row()));
                }
            });
    connect(m_reader, &PostReaderView::backRequested, this, &PostListView::backToCards);
    // A long post's images are known once it is cleaned, which may be after the selection.
    connect(m_reader, &PostReaderView::contentShown, this, &PostListView::loadShownImages);
    // Space at the end of a post: the next unread one here, else the window's next feed's.
    connect(m_reader, &PostReaderView::nextPostRequested, this, [this] {
        if (!moveToNextUnread()) {
            Q_EMIT noMoreUnread();
        }
    });
    m_cards->installEventFilter(this);
    addTextSizeActions();
    arrangeReader();
    // The feed record changes in place when a refresh records its outcome.
    connect(&context, &model::ModelContext::feedsChanged, this, [this, &context] {
        if (m_feed && context.announcedFeedChanges().find(m_feed->id)) {
            showFeedStatus();
        }
    });
    // The model was filled in its constructor, before modelReset was connected, so the first
    // choice between cards and placeholder is made here.
    showCardsOrPlaceholder();
    showFeedStatus();
}

PostListView::~PostListView() = default;

// The banner appears for a failed or an ended feed and is hidden for any other status. A view
// without a feed record counts as Fine, so m_feed is not null past the early return.
void PostListView::showFeedStatus()
{
    const FeedListModel::FeedStatus status =
        m_feed ? FeedListModel::statusOf(*m_feed) : FeedListModel::Fine;
    if (status != FeedListModel::Failed && status != FeedListModel::Gone) {
        m_banner->hide();
        return;
    }
    m_banner->setButtonText(tr("Try Again"));
    m_banner->setText(status == FeedListModel::Gone ? tr("This feed has ended")
                                                    : m_feed->lastRefreshError.value_or(QString()));
    m_banner->setDetail(FeedListModel::lastUpdatedText(*m_feed, QDateTime::currentDateTimeUtc()));
    m_banner->show();
}

// Counts the rows the search leaves, so it is false when nothing matches even though the feed has
// posts.
bool PostListView::hasPosts() const
{
    return m_model->rowCount() > 0;
}

// A single click can lead here several times, through postClicked, readPost and the change of
// current card; the check lets the first call write and the others pass.
void PostListView::markRead(const model::PostPtr& post)
{
    if (post && !post->isRead) {
        m_context.setRead(post, true);
    }
}

// The texts tell the state at the time the menu is built, while the actions read it again when
// triggered and flip what they find then. The post is captured by its pointer, so the actions do
// not depend on its row.
void PostListView::addReadActions(QMenu* menu, const model::PostPtr& post)
{
    menu->addSeparator();
    QAction* toggle = menu->addAction(post->isRead ? tr("Mark as &Unread") : tr("Mark as &Read"));
    connect(toggle, &QAction::triggered, this, [this, post] {
        m_context.setRead(post, !post->isRead);
    });
    QAction* star = menu->addAction(post->isStarred ? tr("Un&star") : tr("&Star"));
    star->setShortcut(QKeySequence(Qt::Key_S)); // shown in the menu; the cards take the key
    connect(star, &QAction::triggered, this, [this, post] {
        m_context.setStarred(post, !post->isStarred);
    });
}

// Makes the next unread post current and reads it; false when there is none, with the current card
// left as it was. Without a current card the search begins at row 0.
bool PostListView::moveToNextUnread()
{
    const int current = m_cards->currentIndex().isValid() ? m_cards->currentIndex().row() : -1;
    const auto isUnread = [this](int row) {
        const model::PostPtr post = m_model->post(row);
        return post && !post->isRead;
    };
    int found = -1;
    // Onward from the current card, fetching the posts beyond those fetched as it gets there.
    for (int row = current + 1; found < 0; ++row) {
        if (row >= m_model->rowCount()) {
            const int fetched = m_model->rowCount();
            if (!m_model->canFetchMore({})) {
                break;
            }
            m_model->fetchMore({});
            // A fetch that brought no new row ends the search; otherwise the loop could go on
            // asking forever. When rows did come, the same row number now names the first of them.
            if (m_model->rowCount() <= fetched) {
                break;
            }
        }
        if (isUnread(row)) {
            found = row;
        }
    }
    // A feed's list is done at its end; a view's or folder's starts over from the top.
    if (found < 0 && m_selection.kind != SidebarSelection::Kind::Feed) {
        // With ten rows and card 4 current, rows 5 to 9 were tried above and 0 to 4 are tried
        // here. The current card is included, since it may have been marked unread again.
        for (int row = 0; row <= current && row < m_model->rowCount(); ++row) {
            if (isUnread(row)) {
                found = row;
                break;
            }
        }
    }
    if (found < 0) {
        return false;
    }
    const model::PostPtr post = m_model->post(found);
    const QModelIndex index = m_model->index(found);
    m_cards->setCurrentIndex(index);
    m_cards->scrollTo(index, QAbstractItemView::PositionAtTop);
    // Beside the pane, the change of current card has already read the post, and this call then
    // finds nothing left to do. It is still needed when the found card was already the current
    // one, as no change is announced then.
    if (m_readerBeside || m_readerOpen) {
        readPost(post); // the pane follows, and keeps the focus it had
    } else {
        m_cards->setFocus(Qt::OtherFocusReason);
        markRead(post);
    }
    return true;
}

QMessageBox* PostListView::linkFailure() const
{
    return m_linkFailure;
}

void PostListView::showLinkFailure(const QUrl& url)
{
    // While one alert is up, further failures add no second one.
    if (m_linkFailure) {
        return;
    }
    auto* alert = new QMessageBox(QMessageBox::Warning,
                                  tr("Open Link"),
                                  tr("No browser could be opened for this link."),
                                  QMessageBox::Ok,
                                  this);
    alert->setTextFormat(Qt::PlainText);
    // The displayed form leaves out a password in the address; the copied text keeps the address
    // whole.
    alert->setInformativeText(url.toDisplayString());
    alert->setWindowModality(Qt::WindowModal);
    QPushButton* copy = alert->addButton(tr("&Copy Link"), QMessageBox::ActionRole);
    connect(copy, &QPushButton::clicked, this, [url] {
        QGuiApplication::clipboard()->setText(url.toString());
    });
    // open() returns at once, so the box has to outlive this function and deletes itself when it
    // is closed, whichever button did it.
    connect(alert, &QDialog::finished, alert, &QObject::deleteLater);
    m_linkFailure = alert;
    alert->open();
}

void PostListView::showFind()
{
    m_searchField->show();
    m_searchField->setFocus(Qt::ShortcutFocusReason);
    // Typing then replaces the previous search.
    m_searchField->selectAll();
}

void PostListView::hideFind()
{
    // Clearing the field sends an empty text to the model, which brings all rows back; hiding it
    // alone would leave the list narrowed with no sign of why.
    m_searchField->clear();
    m_searchField->hide();
    m_cards->setFocus(Qt::OtherFocusReason);
}

// Fills the pane and marks the post read. In a narrow view it also puts the pane in place of the
// cards and gives it the focus; beside the cards the focus stays, so the arrow keys keep moving
// between them. A null post leads back to the cards.
void PostListView::readPost(const model::PostPtr& post)
{
    if (!post) {
        backToCards();
        return;
    }
    // One click can arrive both as a new current card and as postClicked; the second call must not
    // load the same content again.
    if (m_reader->post() != post) {
        // In a view of several feeds, each post names its own.
        m_reader->showPost(
            post, m_feed ? m_feed : m_context.feed(post->feedID), m_context.content(post->id));
    }
    markRead(post);
    if (!m_readerBeside) {
        m_readerOpen = true;
        arrangeReader();
        m_reader->setFocus(Qt::OtherFocusReason);
    }
}

// Read from the settings file at each call; true as long as nothing was stored.
bool PostListView::isLoadingImages()
{
    return QSettings(windowLayoutPath(), QSettings::IniFormat)
        .value(QStringLiteral("reading/loadImages"), true)
        .toBool();
}

// Stores the choice without touching the pane; loadShownImages reads it the next time it runs.
void PostListView::setLoadingImages(bool on)
{
    QSettings(windowLayoutPath(), QSettings::IniFormat)
        .setValue(QStringLiteral("reading/loadImages"), on);
}

// Starts one task for each image the pane still lacks and returns without waiting; the images
// arrive one by one, in whatever order they finish.
void PostListView::loadShownImages()
{
    const model::PostPtr post = m_reader->post();
    if (!post) {
        return;
    }
    // Without m_postImages, only images whose bytes the post carries are shown.
    const bool fetches = m_postImages && isLoadingImages();
    const QUuid postID = post->id;
    const std::vector<parsing::PostImage>& images = m_reader->images();
    const int width = m_reader->imagePixelWidth();
    for (std::size_t i = 0; i < images.size(); ++i) {
        // Lets this run again for the same post without fetching what is already there.
        if (m_reader->hasImage(int(i))) {
            continue;
        }
        // What the post carries needs no network; anything else only with "Load Images".
        std::optional<QCoro::Task<QImage>> task;
        if (!images[i].bytes.isEmpty()) {
            task = sync::PostImages::decode(images[i].bytes, width);
        } else if (fetches) {
            task = m_postImages->load(images[i].url, width);
        }
        if (task) {
            QCoro::connect(std::move(*task),
                           m_reader,
                           [reader = m_reader, postID, index = int(i)](const QImage& image) {
                               // The pane may have moved on while the image loaded: index 2 of the
                               // earlier post would otherwise land on the third image of the one
                               // now shown.
                               if (reader->post() && reader->post()->id == postID) {
                                   reader->setImage(index, image);
                               }
                           });
        }
    }
}

void PostListView::backToCards()
{
    // Beside the pane the cards are visible already. m_readerOpen is left alone there, so a pane
    // opened in a narrow view is still open when the view gets narrow again.
    if (m_readerBeside || !m_readerOpen) {
        return;
    }
    m_readerOpen = false;
    arrangeReader();
    m_cards->setFocus(Qt::OtherFocusReason);
}

// The one place that turns the two flags into visible widgets; call it after changing m_readerOpen
// or when the width may have changed the layout.
void PostListView::arrangeReader()
{
    m_readerBeside = width() >= readerBesideWidth;
    if (m_readerBeside) {
        // Two fifths of the width within the bounds: at 700 that is 280, raised to 320; at 1000 it
        // is 400; at 1200 it is 480, held at 440.
        m_cards->setFixedWidth(
            std::clamp(width() * 2 / 5, besideCardsMinimumWidth, besideCardsMaximumWidth));
        m_cards->show();
        m_reader->show();
    } else {
        // setFixedWidth set both the minimum and the maximum, so both are undone here, or the
        // cards would stay a narrow strip.
        m_cards->setMinimumWidth(0);
        m_cards->setMaximumWidth(QWIDGETSIZE_MAX);
        m_cards->setVisible(!m_readerOpen);
        m_reader->setVisible(m_readerOpen);
    }
    m_reader->setBackVisible(!m_readerBeside);
}

void PostListView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // m_readerBeside still holds the layout before this resize. From 900 to 600 the flag is true,
    // from 600 to 800 the new width decides, and between wide sizes the cards' share changes; from
    // 500 to 600 there is nothing to arrange.
    if (m_readerBeside || width() >= readerBesideWidth) {
        arrangeReader();
    }
}

void PostListView::addTextSizeActions()
{
    const auto add = [this](const QList<QKeySequence>& keys, const auto& change) {
        auto* action = new QAction(this);
        action->setShortcuts(keys);
        // The keys work while the focus is anywhere in this view, in the cards, the search field
        // or the pane.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, change);
        // A shortcut takes effect only once its action belongs to a widget.
        addAction(action);
    };
    // Equal stands beside Plus because on many keyboards both share a key, and plus would need
    // Shift as well.
    add({QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)},
        [this] { m_reader->setTextSizeStep(m_reader->textSizeStep() + 1); });
    add({QKeySequence(Qt::CTRL | Qt::Key_Minus)},
        [this] { m_reader->setTextSizeStep(m_reader->textSizeStep() - 1); });
    add({QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] { m_reader->setTextSizeStep(0); });
}

// Returning true keeps the key from the watched widget; anything not handled here goes on to it as
// usual.
bool PostListView::eventFilter(QObject* watched, QEvent* event)
{
    // Space on the cards reads on in the pane beside them; Return still opens the browser.
    if (watched == m_cards && event->type() == QEvent::KeyPress && m_readerBeside &&
        m_reader->post()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Space with a modifier is left to the cards.
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            m_reader->pageDown();
            return true;
        }
    }
    if (watched == m_searchField && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            hideFind();
            return true;
        }
        // With no rows to go to, Down stays with the field.
        if (key->key() == Qt::Key_Down && hasPosts()) {
            // From the field straight into the results.
            m_cards->setFocus(Qt::TabFocusReason);
            // A card that is already current is kept. Where the pane stands beside, making the
            // first card current also reads it, through the selection model's signal.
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
    // Tested before the kinds, so a search without a match says so in any list; when there are no
    // posts at all, the list's own text is the truer one even during a search.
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
    // The texts are set above even when cards are shown, so the placeholder is already right
    // whenever the rows run out.
    m_stack->setCurrentWidget(hasPosts() ? m_readingArea : static_cast<QWidget*>(m_placeholder));
}

} // namespace tramlo::ui
