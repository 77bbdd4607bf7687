#pragma once

// The column of post cards of a PostListView: lays out, measures and paints cards; opens links and
// offers each card's menu; never writes a record itself (it announces, its owner marks read).

#include "model/Post.h"

#include <QCache>
#include <QHash>
#include <QListView>
#include <QPersistentModelIndex>

class QMenu;

namespace tramlo::ui {

class PostRowView;

// The cards themselves: painted by one hidden PostRowView, so only the cards in view cost
// anything. Arrow keys move between cards; Return or Space opens the current card's link.
class PostCardList : public QListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PostCardList)

public:
    explicit PostCardList(QWidget* parent = nullptr);
    ~PostCardList() override;

    void setModel(QAbstractItemModel* model) override;

    // In viewport coordinates.
    QRect cardRect(const QModelIndex& index) const;
    QRect linkRect(const QModelIndex& index) const; // empty when the post has no usable link

    // Opens the card's link with the desktop's default handler; false when it has none.
    bool openLink(const QModelIndex& index);

    // The card drawn for a row at a given width, laid out and ready to paint or measure.
    PostRowView& cardFor(const QModelIndex& index, int width) const;
    int cardHeight(const QModelIndex& index, int width) const;

    // A card's height before it was measured: bounded, as the description has at most three
    // lines; read from the text's length, without laying it out.
    int estimatedCardHeight(const QModelIndex& index, int width) const;
    // Whether the row's height was measured at this width, or only estimated.
    bool isMeasured(const QModelIndex& index, int width) const;
    // Measures a row shown with an estimated height; the rows are laid out again when it differs.
    void measureShown(const QModelIndex& index, int width) const;

    // The menu of a card: "Open Link", "Copy Link"; built fresh for each showing.
    QMenu* contextMenuFor(const QModelIndex& index);

    // The card whose link is under the pointer, if any.
    QModelIndex hoveredLink() const { return m_hoveredLink; }

    // The card's picture at this size, drawn once and kept while it is near the screen; the link is
    // underlined on the current card (Return or Space opens it) and under the pointer.
    QPixmap cardPixmap(const QModelIndex& index,
                       QSize size,
                       qreal devicePixelRatio,
                       bool underlinesLink = false) const;

Q_SIGNALS:
    // A card's menu is about to be shown; its owner adds what it offers.
    void contextMenuAboutToShow(QMenu* menu, const tramlo::model::PostPtr& post);
    // The post's link was handed to the browser (click, Return, Space or the menu).
    void postOpened(const tramlo::model::PostPtr& post);
    // A click on the card outside its link.
    void postClicked(const tramlo::model::PostPtr& post);
    // The post's link could not be handed to a browser; the post stays as it was.
    void linkFailed(const QUrl& url);
    // S on the current card: its owner stars or unstars it.
    void starToggleRequested(const tramlo::model::PostPtr& post);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void forgetHeights();
    void setHoveredLink(const QModelIndex& index);

    PostRowView* m_stamp = nullptr;
    QPersistentModelIndex m_pressedLink;
    QPersistentModelIndex m_pressedCard;
    QPersistentModelIndex m_hoveredLink;

    // Measured card heights by post at m_heightsWidth; a search keeps them, a reload drops them.
    struct MeasuredHeight
    {
        int height = 0;
        std::size_t signature = 0; // of the post as it was measured
    };

    mutable QHash<const model::Post*, MeasuredHeight> m_heights;
    // Card pictures, about two screens of them (cost in KiB): a long list scrolled through keeps
    // no more, and they go with the list.
    mutable QCache<QString, QPixmap> m_pictures;
    mutable int m_heightsWidth = -1;
    mutable bool m_relayoutQueued = false;
};

} // namespace tramlo::ui
