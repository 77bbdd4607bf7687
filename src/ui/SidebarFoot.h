#pragma once

// The foot of the sidebar: "Updating 12 of 200…" with a thin progress bar while a refresh pass
// runs, else "Updated 5 minutes ago", kept current. Shows what it is told; starts nothing.

#include <QDateTime>
#include <QWidget>

#include <optional>
#include <utility>

class QLabel;
class QProgressBar;
class QTimer;

namespace tramlo::ui {

class SidebarFoot : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarFoot)

public:
    explicit SidebarFoot(QWidget* parent = nullptr);
    ~SidebarFoot() override;

    // A pass has `finished` of `total` feeds done.
    void showProgress(int finished, int total);
    // No pass runs; the last ended at `finished` (none yet: the foot is empty).
    void showLastUpdate(std::optional<QDateTime> finished);

    QString text() const;

    QProgressBar* progressBar() const { return m_progress; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateText();
    void drawProgress();

    QLabel* m_label = nullptr;
    QProgressBar* m_progress = nullptr;
    QTimer* m_clock = nullptr;             // keeps "5 minutes ago" current
    QTimer* m_progressPace = nullptr;      // while it runs, progress waits to be drawn
    std::pair<int, int> m_progressNow{};   // finished, total: as last told
    std::pair<int, int> m_drawnProgress{}; // as last drawn
    std::optional<QDateTime> m_lastUpdate;
    bool m_updating = false;
};

} // namespace tramlo::ui
