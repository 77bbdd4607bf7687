#pragma once

// One desktop notification at a time through the freedesktop notification service
// (org.freedesktop.Notifications) on the session bus. A new one replaces the one still shown;
// a click on it is announced. With no service on the bus nothing happens, and one line says so
// once per run.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace tramlo::app {

class DesktopNotifier : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopNotifier)

public:
    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                             QObject* parent = nullptr);

    // Shows `summary` with `lines` below it (plain text; escaped for services that read markup).
    // `feedID` (may be null) comes back with clicked().
    void show(const QString& summary, const QStringList& lines, const QUuid& feedID);

    bool hasFailed() const { return m_failed; }

Q_SIGNALS:
    void clicked(const QUuid& feedID);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    uint m_shown = 0; // the id of the notification on screen, 0 when none
    QUuid m_shownFeed;
    bool m_failed = false; // said once
};

} // namespace tramlo::app
