#pragma once

// The selected feed's posts (or a view's, or a folder's) as a scrolling column of cards, newest
// first, or a placeholder while there are none. Reads the store through its live query only; its
// writes are the reader's own marks (read, starred).

#include "PostCardList.h"
#include "SidebarSelection.h"

#include "model/Feed.h"
#include "model/LiveQuery.h"
#include "model/Post.h"

#include <QHash>
#include <QListView>
#include <QPointer>
#include <QWidget>

#include <vector>

class QLineEdit;
class QMenu;
class QMessageBox;
class QStackedLayout;

namespace tramlo::model {
class ModelContext;
}

namespace tramlo::sync {
class PostImages;
}

namespace tramlo::ui {

class BannerView;
class PlaceholderView;
class PostListModel;
class PostReaderView;
class PostRowView;

class PostListView : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PostListView)

public:
    PostListView(model::ModelContext& context, model::FeedPtr feed, QWidget* parent = nullptr);
    // All Unread, Starred or a folder: the posts of several feeds, each card naming its feed.
    // Posts of All Unread read (or of Starred unstarred) while it is shown stay until it is
    // shown again, so nothing moves under the reader.
    PostListView(model::ModelContext& context,
                 const SidebarSelection& selection,
                 QWidget* parent = nullptr);
    ~PostListView() override;

    model::FeedPtr feed() const { return m_feed; } // null for a view or a folder

    const SidebarSelection& selection() const { return m_selection; }

    // The next unread post after the current card (for a view or folder, from the top again
    // after the last) becomes current, scrolled to and read; false when there is none.
    bool moveToNextUnread();

    bool hasPosts() const;

    PostListModel* postModel() const { return m_model; }

    PostCardList* cardList() const { return m_cards; }

    PlaceholderView* placeholder() const { return m_placeholder; }

    // The post selected, read beside the cards in a wide window, else in their place.
    PostReaderView* reader() const { return m_reader; }

    // Whether the pane stands beside the cards (wide enough for three columns).
    bool isReaderBeside() const { return m_readerBeside; }

    // Shows the post in the pane (and marks it read); null goes back to the cards.
    void readPost(const model::PostPtr& post);

    // Where the pane's images come from (none: only those the post carries).
    void setPostImages(sync::PostImages* images) { m_postImages = images; }

    // The "Load Images" setting (reading/loadImages, on unless turned off).
    static bool isLoadingImages();
    static void setLoadingImages(bool on);
    // Asks for the shown post's images not yet loaded (after "Load Images" was turned on).
    void loadShownImages();

    // Above the cards while the feed's last refresh failed or the feed has ended.
    BannerView* statusBanner() const { return m_banner; }

    // Says that no browser could open a link, offering to copy it; null while not shown.
    QMessageBox* linkFailure() const;

    // The search field above the cards (hidden until showFind()).
    QLineEdit* searchField() const { return m_searchField; }

    // Shows the search field and puts the cursor in it.
    void showFind();
    // Clears the search and hides its field; the cards get the focus back.
    void hideFind();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

Q_SIGNALS:
    // "Try Again" in the banner of a failed or ended feed.
    void tryAgainRequested(const tramlo::model::FeedPtr& feed);
    // Space at the end of a post found no unread post after it here.
    void noMoreUnread();

private:
    PostListView(model::ModelContext& context,
                 const SidebarSelection& selection,
                 model::FeedPtr feed,
                 QWidget* parent);
    void showCardsOrPlaceholder();
    void markRead(const model::PostPtr& post);
    void showFeedStatus();
    void addReadActions(QMenu* menu, const model::PostPtr& post);
    void showLinkFailure(const QUrl& url);
    void arrangeReader();
    void backToCards();
    void addTextSizeActions();

    model::ModelContext& m_context;
    SidebarSelection m_selection;
    model::FeedPtr m_feed;
    QUuid m_feedID; // captured once: the query follows this feed even if the record goes away
    model::PostQuery* m_posts = nullptr;
    PostListModel* m_model = nullptr;
    QLineEdit* m_searchField = nullptr;
    BannerView* m_banner = nullptr;
    QStackedLayout* m_stack = nullptr;
    PostCardList* m_cards = nullptr;
    PlaceholderView* m_placeholder = nullptr;
    QPointer<QMessageBox> m_linkFailure;
    QWidget* m_readingArea = nullptr; // the cards and the pane
    PostReaderView* m_reader = nullptr;
    bool m_readerBeside = false;
    bool m_readerOpen = false; // in a narrow window: the pane has the cards' place
    sync::PostImages* m_postImages = nullptr;
};

} // namespace tramlo::ui
