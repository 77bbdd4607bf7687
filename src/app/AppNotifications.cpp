/*
 * The function-local static is built once, on the first call, even when several threads make that
 * call together.
 */
#include "AppNotifications.h"

namespace tramlo::app {

AppNotifications& AppNotifications::instance()
{
    static AppNotifications notifications;
    return notifications;
}

void AppNotifications::postShowAddFeed()
{
    Q_EMIT instance().showAddFeed();
}

void AppNotifications::postDeleteFeed()
{
    Q_EMIT instance().deleteFeed();
}

} // namespace tramlo::app
