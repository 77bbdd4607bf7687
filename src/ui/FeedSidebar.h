#pragma once

// The sidebar list: the views, the folders and one row per feed (title as a headline, address as
// a secondary caption), a single selection, arrow keys to move (Left and Right close and open a
// folder), Delete to ask for the selected feed's deletion and the Menu key or Shift+F10 for its
// menu. Feeds are dragged onto folders to move them.

#include <QListView>

class QTimer;

namespace tramlo::ui {

class FeedSidebar : public QListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FeedSidebar)

public:
    static constexpr int minimumSidebarWidth = 250;
    static constexpr int idealSidebarWidth = 300;

    explicit FeedSidebar(QWidget* parent = nullptr);
    ~FeedSidebar() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // As tall as its rows, never scrolling: the short list of views above the feeds.
    void setFitsItsRows(bool fits);

    // Turns the refreshing feeds' spinners or stops them. While the list is shown, a few times a
    // second the rows on screen whose feed refreshes repaint, and nothing else; hidden, nothing.
    void setSpinning(bool spinning);

    bool isSpinning() const; // asked to spin (whether shown or not)

Q_SIGNALS:
    // Delete (or Backspace) was pressed while a row is selected.
    void deleteRequested();
    // The row's menu was asked for (pointer, Menu key or Shift+F10), to be shown at `where`.
    void contextMenuRequested(const QModelIndex& index, const QPoint& where);
    // A folder's row asked to open or close (its chevron clicked, Left or Right pressed).
    void collapseToggleRequested(const QModelIndex& index);
    // Up on the first row, Down on the last: the list above or below takes over.
    void movedPastTop();
    void movedPastBottom();
    // A feed's row was dropped on a folder's row (a null id: outside every folder).
    void feedDropped(const QUuid& feedID, const QUuid& folderID);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void dataChanged(const QModelIndex& topLeft,
                     const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    void applyPalette();
    void followSpin();
    void repaintSpinners();

    int fittedHeight() const;

    QTimer* m_spinTimer = nullptr;
    bool m_fitsRows = false;
    bool m_spinWanted = false;
};

} // namespace tramlo::ui
