#pragma once

// What a person can set, as one value: how often feeds are refreshed (by default and per feed),
// how long read posts are kept, images in posts, notifications and the tray. Read from and written
// to QSettings in the config folder; the app hands the value to whoever applies it.

#include <QHash>
#include <QString>
#include <QUuid>

#include <chrono>
#include <optional>

namespace tramlo::ui {

// A refresh interval; nullopt is "Manually" (no automatic refresh).
using RefreshInterval = std::optional<std::chrono::minutes>;

struct Preferences
{
    RefreshInterval refreshInterval = std::chrono::minutes(60);
    // Feeds with an interval of their own; absent feeds use refreshInterval.
    QHash<QUuid, RefreshInterval> feedIntervals;
    // How long a read post that left its feed's document is kept; nullopt keeps it for ever.
    std::optional<std::chrono::days> keepReadPosts = std::chrono::days(30);
    bool loadImages = true;
    bool showNotifications = true;
    bool showInTray = false; // also: closing the window keeps the app running

    // The feed's own interval, or the default.
    RefreshInterval intervalFor(const QUuid& feedID) const;

    friend bool operator==(const Preferences&, const Preferences&) = default;
};

// The choices the menus and the dialog offer, in their order.
inline constexpr int refreshChoicesInMinutes[] = {15, 30, 60, 120};
inline constexpr int keepChoicesInDays[] = {7, 30, 90};

// The file the preferences live in (beside the window's layout, in XDG_CONFIG_HOME/tramlo-feed).
QString preferencesPath();

// Values the file does not hold, or holds in a form not offered, read as the defaults.
Preferences readPreferences();
void writePreferences(const Preferences& preferences);

} // namespace tramlo::ui
