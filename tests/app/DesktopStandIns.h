#pragma once

// Stand-ins for the desktop's services on a private session bus, each on a connection of its own
// (as a real service would be): they record the calls they receive.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace tramlo::test {

struct NotifyCall
{
    QString appName;
    uint replacesID = 0;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
};

// org.freedesktop.Notifications: Notify answers with a fresh id; clicks are sent with click().
class NotificationServiceStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    static constexpr const char* connectionName = "tramlo-notifications-stand-in";

    // Registers on its own connection to the session bus; false when there is no bus.
    bool start()
    {
        m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QString::fromLatin1(connectionName));
        return m_bus.isConnected() &&
               m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                    this,
                                    QDBusConnection::ExportAllSlots |
                                        QDBusConnection::ExportAllSignals) &&
               m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    void stop()
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QString::fromLatin1(connectionName));
    }

    ~NotificationServiceStandIn() override { stop(); }

    QList<NotifyCall> calls;
    uint lastID = 0;

    void click(uint id) { Q_EMIT ActionInvoked(id, QStringLiteral("default")); }

public Q_SLOTS:

    uint Notify(const QString& appName,
                uint replacesID,
                const QString& /*icon*/,
                const QString& summary,
                const QString& body,
                const QStringList& actions,
                const QVariantMap& hints,
                int /*timeout*/)
    {
        calls.append({appName, replacesID, summary, body, actions, hints});
        return ++lastID;
    }

    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus{QString()};
};

// org.kde.StatusNotifierWatcher: says a host (a panel) is there and records the items that
// register with it.
class StatusNotifierWatcherStandIn
    : public QObject
    , protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    static constexpr const char* connectionName = "tramlo-watcher-stand-in";

    bool start()
    {
        m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QString::fromLatin1(connectionName));
        return m_bus.isConnected() &&
               m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"),
                                    this,
                                    QDBusConnection::ExportAllSlots |
                                        QDBusConnection::ExportAllSignals |
                                        QDBusConnection::ExportAllProperties) &&
               m_bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }

    // On the watcher's own thread, before it ends.
    void stop()
    {
        m_bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }

    QDBusConnection& bus() { return m_bus; }

    bool isHostRegistered() const { return true; }

    int protocolVersion() const { return 0; }

    QStringList items() const { return registered; }

    // As "service" or "path", and the unique bus name of each registration's caller; written on
    // the watcher's thread, read by the test once a registration came.
    QStringList registered;
    QStringList senders;

public Q_SLOTS:

    void RegisterStatusNotifierItem(const QString& service)
    {
        registered << service;
        senders << message().service();
        Q_EMIT StatusNotifierItemRegistered(service);
    }

    void RegisterStatusNotifierHost(const QString&) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QDBusConnection m_bus{QString()};
};

} // namespace tramlo::test
