#pragma once

// The tray's icon (QSystemTrayIcon, which speaks StatusNotifierItem on Linux desktops): the app's
// icon with the unread count drawn on it as a badge and named in the tooltip, and a menu of the
// three commands that make sense without the window.

#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tramlo::app {

class TrayIcon : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrayIcon)

public:
    // "Show Tramlo Feed", "Refresh All", "Quit": the actions are the caller's.
    TrayIcon(QAction& show, QAction& refreshAll, QAction& quit, QObject* parent = nullptr);
    ~TrayIcon() override;

    void setVisible(bool visible);
    bool isVisible() const;
    void setUnreadCount(int count);

    int unreadCount() const { return m_unread; }

    QSystemTrayIcon& icon() { return *m_icon; }

    QMenu& menu() { return *m_menu; }

    // The tooltip's text for a count ("3 unread posts", "No unread posts").
    static QString tooltipFor(int count);

Q_SIGNALS:
    void showRequested(); // a click on the icon itself

private:
    void redraw();

    QMenu* m_menu = nullptr; // no parent widget: deleted with this object
    QSystemTrayIcon* m_icon = nullptr;
    int m_unread = -1;
};

} // namespace tramlo::app
