#pragma once

// "Preferences…": the settings of Preferences as controls. Every change applies at once: the
// dialog says so with preferencesChanged and has no OK or Cancel of its own, only "Close".

#include "Preferences.h"

#include <QDialog>

class QCheckBox;
class QComboBox;

namespace tramlo::ui {

class PreferencesDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreferencesDialog)

public:
    PreferencesDialog(const Preferences& preferences, QWidget* parent = nullptr);

    // Shows another value (changed elsewhere, e.g. a feed's menu) without announcing it.
    void setPreferences(const Preferences& preferences);

    const Preferences& preferences() const { return m_preferences; }

    QComboBox* refreshChoice() const { return m_refresh; }

    QComboBox* keepChoice() const { return m_keep; }

    QCheckBox* loadImagesBox() const { return m_loadImages; }

    QCheckBox* notificationsBox() const { return m_notifications; }

    QCheckBox* trayBox() const { return m_tray; }

    // "Every 15 Minutes" … "Manually", as the menus and the dialog name the choices.
    static QString intervalName(const RefreshInterval& interval);

Q_SIGNALS:
    void preferencesChanged(const tramlo::ui::Preferences& preferences);

private:
    void showValues();
    void takeValues();

    Preferences m_preferences;
    QComboBox* m_refresh = nullptr;
    QComboBox* m_keep = nullptr;
    QCheckBox* m_loadImages = nullptr;
    QCheckBox* m_notifications = nullptr;
    QCheckBox* m_tray = nullptr;
    bool m_showing = false;
};

} // namespace tramlo::ui
