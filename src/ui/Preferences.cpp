/*
 * Loads the reader's preferences from an INI file and saves them back, with one group holding the
 * intervals of single feeds. Reading starts from a default Preferences and replaces a field only
 * when the stored value is usable. Writing first reads the file and stops when nothing differs.
 * readInterval() and intervalText() are each other's inverse and must change together.
 */
#include "Preferences.h"

#include "WindowLayout.h"

#include <QSettings>

#include <algorithm>

namespace tramlo::ui {

namespace {

const QString intervalKey = QStringLiteral("refresh/interval");
const QString feedIntervalsGroup = QStringLiteral("refresh/feeds");
const QString keepKey = QStringLiteral("history/keepReadPosts");
const QString loadImagesKey = QStringLiteral("reading/loadImages");
const QString notificationsKey = QStringLiteral("notifications/newPosts");
const QString trayKey = QStringLiteral("tray/show");
const QString manualText = QStringLiteral("manual");
const QString foreverText = QStringLiteral("forever");

// Minutes as written, "manual", or nothing usable.
std::optional<RefreshInterval> readInterval(const QVariant& value)
{
    const QString text = value.toString().trimmed();
    if (text == manualText) {
        // An empty interval means manual refresh and is a valid answer, unlike the empty outer
        // optional returned at the end, which tells the caller to ignore the value.
        return RefreshInterval();
    }
    bool ok = false;
    const int minutes = text.toInt(&ok);
    // A number must also be one of the offered choices, so zero or a negative value gets through
    // only if it is listed there.
    if (ok && std::ranges::find(refreshChoicesInMinutes, minutes) !=
                  std::ranges::end(refreshChoicesInMinutes)) {
        return RefreshInterval(std::chrono::minutes(minutes));
    }
    return std::nullopt;
}

QString intervalText(const RefreshInterval& interval)
{
    return interval ? QString::number(interval->count()) : manualText;
}

bool readBool(const QSettings& settings, const QString& key, bool fallback)
{
    // An invalid value means the key is absent, which is different from a stored false.
    const QVariant value = settings.value(key);
    return value.isValid() ? value.toBool() : fallback;
}

} // namespace

RefreshInterval Preferences::intervalFor(const QUuid& feedID) const
{
    // Looks for the entry itself because a feed's own interval may be empty: that feed is manual
    // even when the general interval is not.
    const auto own = feedIntervals.constFind(feedID);
    return own != feedIntervals.cend() ? *own : refreshInterval;
}

QString preferencesPath()
{
    return windowLayoutPath(); // one settings file per person
}

Preferences readPreferences()
{
    const QSettings settings(preferencesPath(), QSettings::IniFormat);
    Preferences preferences;
    if (const auto interval = readInterval(settings.value(intervalKey))) {
        preferences.refreshInterval = *interval;
    }
    // Three outcomes: "forever" clears the limit, a listed number of days sets it, and anything
    // else, a missing key included, leaves the default.
    const QVariant keep = settings.value(keepKey);
    if (keep.toString() == foreverText) {
        preferences.keepReadPosts = std::nullopt;
    } else if (bool ok = false; keep.isValid()) {
        const int days = keep.toInt(&ok);
        if (ok &&
            std::ranges::find(keepChoicesInDays, days) != std::ranges::end(keepChoicesInDays)) {
            preferences.keepReadPosts = std::chrono::days(days);
        }
    }
    preferences.loadImages = readBool(settings, loadImagesKey, preferences.loadImages);
    preferences.showNotifications =
        readBool(settings, notificationsKey, preferences.showNotifications);
    preferences.showInTray = readBool(settings, trayKey, preferences.showInTray);

    // beginGroup() changes the settings object, so it needs one that is not const; the group also
    // stays out of the reads above.
    QSettings feeds(preferencesPath(), QSettings::IniFormat);
    feeds.beginGroup(feedIntervalsGroup);
    for (const QString& key : feeds.childKeys()) {
        const QUuid id(key);
        // A key that is no UUID gives a null id, and its entry is skipped, as is one with an
        // unusable interval.
        if (const auto interval = readInterval(feeds.value(key)); interval && !id.isNull()) {
            preferences.feedIntervals.insert(id, *interval);
        }
    }
    return preferences;
}

void writePreferences(const Preferences& preferences)
{
    if (readPreferences() == preferences) {
        return; // unchanged: the file is left alone
    }
    QSettings settings(preferencesPath(), QSettings::IniFormat);
    settings.setValue(intervalKey, intervalText(preferences.refreshInterval));
    settings.setValue(keepKey,
                      preferences.keepReadPosts ? QVariant(int(preferences.keepReadPosts->count()))
                                                : QVariant(foreverText));
    settings.setValue(loadImagesKey, preferences.loadImages);
    settings.setValue(notificationsKey, preferences.showNotifications);
    settings.setValue(trayKey, preferences.showInTray);
    // Clears the whole group first, or a feed that no longer has its own interval would get the
    // old one back at the next read. It must precede beginGroup(), since names are relative to the
    // open group.
    settings.remove(feedIntervalsGroup);
    settings.beginGroup(feedIntervalsGroup);
    for (auto it = preferences.feedIntervals.cbegin(); it != preferences.feedIntervals.cend();
         ++it) {
        settings.setValue(it.key().toString(QUuid::WithoutBraces), intervalText(it.value()));
    }
    settings.endGroup();
    // Writes the changes out before returning, so a following readPreferences() finds them in the
    // file.
    settings.sync();
}

} // namespace tramlo::ui
