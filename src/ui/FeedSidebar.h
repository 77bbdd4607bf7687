#pragma once

// The sidebar list: one row per feed (title as a headline, address as a secondary caption), a
// single selection, arrow keys to move, Delete to ask for the selected feed's deletion and the
// Menu key or Shift+F10 for its menu.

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

    // Turns the refreshing feeds' spinners or stops them. While the list is shown, a few times a
    // second the rows on screen whose feed refreshes repaint, and nothing else; hidden, nothing.
    void setSpinning(bool spinning);

    bool isSpinning() const; // asked to spin (whether shown or not)

Q_SIGNALS:
    // Delete (or Backspace) was pressed while a row is selected.
    void deleteRequested();
    // The row's menu was asked for (pointer, Menu key or Shift+F10), to be shown at `where`.
    void contextMenuRequested(const QModelIndex& index, const QPoint& where);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void applyPalette();
    void followSpin();
    void repaintSpinners();

    QTimer* m_spinTimer = nullptr;
    bool m_spinWanted = false;
};

} // namespace tramlo::ui
