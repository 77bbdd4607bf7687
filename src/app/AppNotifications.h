#pragma once

// The one app-wide notification object: menu commands post on it, every main window listens.
// Posting is a synchronous signal with no sender and no payload; it reaches nobody when no window
// is connected.

#include <QObject>

namespace tramlo::app {

class AppNotifications : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppNotifications)

public:
    // Created on first use; lives until the program ends.
    static AppNotifications& instance();

    static void postShowAddFeed();
    static void postDeleteFeed();

Q_SIGNALS:
    void showAddFeed();
    void deleteFeed();

private:
    AppNotifications() = default;
    ~AppNotifications() override = default;
};

} // namespace tramlo::app
