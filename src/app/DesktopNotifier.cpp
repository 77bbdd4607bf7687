/*
 * Sends one Notify call per announcement and keeps the id that the service answers with. That id
 * ties the steps together: the next call passes it to replace the notification, a click counts
 * only when it carries it, and closing that notification resets it to 0. The answer arrives later
 * through the event loop, so the id and its feed are stored by the reply handler and not by show()
 * itself.
 */
#include "DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QLoggingCategory>

namespace tramlo::app {

namespace {

Q_LOGGING_CATEGORY(lcNotifier, "tramlo.app.notifications")

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");
constexpr int expireAsTheServerLikes = -1;

} // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    // Nothing is logged yet; the first show() does that, so a run with nothing to announce stays
    // quiet.
    if (!m_bus.isConnected()) {
        return;
    }
    m_bus.connect(service,
                  path,
                  interface,
                  QStringLiteral("ActionInvoked"),
                  this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(service,
                  path,
                  interface,
                  QStringLiteral("NotificationClosed"),
                  this,
                  SLOT(onClosed(uint, uint)));
}

void DesktopNotifier::show(const QString& summary, const QStringList& lines, const QUuid& feedID)
{
    if (!m_bus.isConnected()) {
        if (!m_failed) {
            m_failed = true;
            qCInfo(lcNotifier) << "no session bus: new posts are not announced";
        }
        return;
    }
    QStringList body;
    for (const QString& line : lines) {
        body << line.toHtmlEscaped(); // services may read the body as markup
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName()},
        {QStringLiteral("category"), QStringLiteral("im.received")},
    };
    // m_shown is the id to replace, and 0 asks for a new notification. Actions go in pairs of key
    // and label, so `default` is the key that comes back on a click.
    call << QGuiApplication::applicationDisplayName() << m_shown
         << QStringLiteral("io.github.tramlo.TramloFeed") << summary << body.join(u'\n')
         << QStringList{defaultAction, tr("Show")} << hints << expireAsTheServerLikes;
    // The watcher is a child of this object, which is also the connection's context, so no handler
    // runs after its destruction.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher,
            &QDBusPendingCallWatcher::finished,
            this,
            [this, feedID](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    if (!m_failed) {
                        m_failed = true;
                        qCInfo(lcNotifier).noquote()
                            << "new posts are not announced:" << reply.error().message();
                    }
                    return;
                }
                // The id and the feed change in one step. Until the reply is here, a click is
                // still matched against the previous pair.
                m_shown = reply.value();
                m_shownFeed = feedID;
            });
}

void DesktopNotifier::onActionInvoked(uint id, const QString& action)
{
    // Signals about other programs' notifications may arrive too, so the id must match. 0 stands
    // for none and must not match anything.
    if (id != 0 && id == m_shown && action == defaultAction) {
        Q_EMIT clicked(m_shownFeed);
    }
}

void DesktopNotifier::onClosed(uint id, uint)
{
    // With 7 on screen, closing 5 changes nothing, while closing 7 makes the next Notify start
    // afresh with 0.
    if (id == m_shown) {
        m_shown = 0;
        m_shownFeed = QUuid();
    }
}

} // namespace tramlo::app
