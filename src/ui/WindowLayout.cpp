/*
 * Saves and restores the window's rectangle, sidebar width and selected feed through one INI file,
 * with the same keys in both directions. Restoring depends on its order: the geometry comes first,
 * because the splitter sizes are computed from the resulting window width. The selection comes
 * last and looks the stored id up in the sidebar's model, so the feeds must be in that model
 * before the call.
 */
#include "WindowLayout.h"

#include "ContentView.h"
#include "FeedListModel.h"
#include "FeedSidebar.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>

namespace tramlo::ui {

namespace {

const QString geometryKey = QStringLiteral("window/geometry");
const QString splitterKey = QStringLiteral("window/splitter");
const QString selectedFeedKey = QStringLiteral("window/selectedFeed");

// `wanted` moved and shrunk so it lies on the screen it overlaps most (the primary one when none).
QRect clampedToScreens(QRect wanted, const QSize& minimum)
{
    const QScreen* best = QGuiApplication::primaryScreen();
    // Starting at -1 lets a screen without overlap be taken, and the strict comparison below keeps
    // the earlier screen on a tie.
    qint64 bestArea = -1;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect overlap = screen->availableGeometry().intersected(wanted);
        const qint64 area = overlap.isValid() ? qint64(overlap.width()) * overlap.height() : 0;
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    if (!best) {
        return wanted;
    }
    const QRect available = best->availableGeometry();
    wanted.setWidth(std::clamp(wanted.width(), minimum.width(), available.width()));
    wanted.setHeight(std::clamp(wanted.height(), minimum.height(), available.height()));
    // The size is settled first because the furthest left edge depends on it. right() is left plus
    // width minus 1, hence the + 1: on a screen from 0 to 1919, a window 800 wide may start at
    // 1120 at most, so a left edge of 1500 becomes 1120.
    wanted.moveLeft(std::clamp(wanted.left(),
                               available.left(),
                               std::max(available.left(), available.right() + 1 - wanted.width())));
    wanted.moveTop(std::clamp(wanted.top(),
                              available.top(),
                              std::max(available.top(), available.bottom() + 1 - wanted.height())));
    return wanted;
}

} // namespace

QString windowLayoutPath()
{
    // The folder is derived from the application and organisation names, so these must be set
    // before the call.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("window.ini"));
}

void saveWindowLayout(const ContentView& window)
{
    // A hidden window is saved with its normal geometry, or its current one when that is invalid.
    const QRect frame = window.isVisible() ? window.geometry() : window.normalGeometry();
    const QRect geometry = frame.isValid() ? frame : window.geometry();
    const int sidebarWidth = window.splitter()->sizes().value(0);
    const model::FeedPtr selected = window.selectedFeed();
    const QString selectedID = selected ? selected->id.toString(QUuid::WithoutBraces) : QString();
    QSettings settings(windowLayoutPath(), QSettings::IniFormat);
    // Unchanged, the file is left alone: writing it syncs it to disk on every quit.
    if (settings.value(geometryKey).toRect() == geometry &&
        settings.value(splitterKey).toInt() == sidebarWidth &&
        settings.value(selectedFeedKey).toString() == selectedID) {
        return;
    }
    settings.setValue(geometryKey, geometry);
    settings.setValue(splitterKey, sidebarWidth);
    settings.setValue(selectedFeedKey, selectedID);
    settings.sync();
}

void restoreWindowLayout(ContentView& window)
{
    QSettings settings(windowLayoutPath(), QSettings::IniFormat);
    const QRect geometry = settings.value(geometryKey).toRect();
    if (geometry.isValid()) {
        const QRect shown = clampedToScreens(geometry, window.minimumSize());
        window.setGeometry(shown);
    }
    bool ok = false;
    const int sidebarWidth = settings.value(splitterKey).toInt(&ok);
    if (ok && sidebarWidth > 0) {
        const int total = window.width();
        // Leaves 200 pixels for the content where the sidebar's minimum allows it: in a window 900
        // wide, a stored 800 becomes 700. The inner max keeps the upper bound from falling below
        // the lower one, which std::clamp requires.
        const int clamped = std::clamp(sidebarWidth,
                                       FeedSidebar::minimumSidebarWidth,
                                       std::max(FeedSidebar::minimumSidebarWidth, total - 200));
        window.splitter()->setSizes({clamped, std::max(1, total - clamped)});
    }
    const QUuid selected(settings.value(selectedFeedKey).toString());
    if (!selected.isNull()) {
        auto* feeds = static_cast<FeedListModel*>(window.sidebar()->model());
        const int row = feeds->rowOf(selected);
        if (row >= 0) {
            window.setSelectedFeed(feeds->feedAt(row));
        }
    }
}

} // namespace tramlo::ui
