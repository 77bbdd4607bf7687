/*
 * Keeps one Preferences value and the controls that show it in step, in both directions.
 * showValues() writes the value into the controls; takeValues() builds a new value from them,
 * stores it and announces it if it differs. m_showing keeps the first from setting off the second.
 * The per-feed intervals have no control here and pass through unchanged.
 */
#include "PreferencesDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tramlo::ui {

namespace {

constexpr int dialogMinimumWidth = 420;

// The combo's item data: minutes or days, and -1 for "Manually" / "Forever".
constexpr int noLimit = -1;

} // namespace

QString PreferencesDialog::intervalName(const RefreshInterval& interval)
{
    if (!interval) {
        return tr("&Manually");
    }
    // Only the offered choices have a wording and access key of their own; 45, for instance, falls
    // through to "Every 45 Minutes".
    switch (interval->count()) {
    case 15:
        return tr("Every &15 Minutes");
    case 30:
        return tr("Every &30 Minutes");
    case 60:
        return tr("Every &Hour");
    case 120:
        return tr("Every &2 Hours");
    default:
        return tr("Every %1 Minutes").arg(interval->count());
    }
}

PreferencesDialog::PreferencesDialog(const Preferences& preferences, QWidget* parent)
    : QDialog(parent)
    , m_preferences(preferences)
{
    setWindowTitle(tr("Preferences"));
    setMinimumWidth(dialogMinimumWidth);

    m_refresh = new QComboBox(this);
    for (const int minutes : refreshChoicesInMinutes) {
        // Combo entries have no access keys, so the mark that the name carries for menus is taken
        // out.
        m_refresh->addItem(intervalName(std::chrono::minutes(minutes)).remove(QLatin1Char('&')),
                           minutes);
    }
    m_refresh->addItem(intervalName(std::nullopt).remove(QLatin1Char('&')), noLimit);

    m_keep = new QComboBox(this);
    for (const int days : keepChoicesInDays) {
        m_keep->addItem(tr("For %1 Days").arg(days), days);
    }
    m_keep->addItem(tr("Forever"), noLimit);

    m_loadImages = new QCheckBox(tr("&Load images in posts"), this);
    m_notifications = new QCheckBox(tr("Show &notifications of new posts"), this);
    m_tray =
        new QCheckBox(tr("Show in the &tray and keep running when the window is closed"), this);

    auto* form = new QFormLayout;
    form->addRow(tr("&Refresh feeds:"), m_refresh);
    form->addRow(tr("&Keep read posts:"), m_keep);
    form->addRow(QString(), m_loadImages);
    form->addRow(QString(), m_notifications);
    form->addRow(QString(), m_tray);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so it arrives as rejected. There is nothing to undo, as each
    // change was announced when it was made.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* rows = new QVBoxLayout(this);
    rows->addLayout(form);
    rows->addWidget(buttons);

    // Filled before the signals are connected, so building the dialog announces nothing.
    showValues();
    for (QComboBox* box : {m_refresh, m_keep}) {
        connect(box, &QComboBox::currentIndexChanged, this, &PreferencesDialog::takeValues);
    }
    for (QCheckBox* box : {m_loadImages, m_notifications, m_tray}) {
        connect(box, &QCheckBox::toggled, this, &PreferencesDialog::takeValues);
    }
}

void PreferencesDialog::setPreferences(const Preferences& preferences)
{
    m_preferences = preferences;
    showValues();
}

void PreferencesDialog::showValues()
{
    // The controls are set one after another, and each may signal. Without the flag, takeValues()
    // would run halfway, mix new values with old ones and store the mixture over the value being
    // shown here.
    m_showing = true;
    const int minutes =
        m_preferences.refreshInterval ? int(m_preferences.refreshInterval->count()) : noLimit;
    m_refresh->setCurrentIndex(std::max(0, m_refresh->findData(minutes)));
    const int days =
        m_preferences.keepReadPosts ? int(m_preferences.keepReadPosts->count()) : noLimit;
    m_keep->setCurrentIndex(std::max(0, m_keep->findData(days)));
    m_loadImages->setChecked(m_preferences.loadImages);
    m_notifications->setChecked(m_preferences.showNotifications);
    m_tray->setChecked(m_preferences.showInTray);
    m_showing = false;
}

void PreferencesDialog::takeValues()
{
    if (m_showing) {
        return;
    }
    // Starts from the held value so that feedIntervals, which no control shows, is kept.
    Preferences changed = m_preferences;
    const int minutes = m_refresh->currentData().toInt();
    changed.refreshInterval =
        minutes == noLimit ? RefreshInterval() : RefreshInterval(std::chrono::minutes(minutes));
    const int days = m_keep->currentData().toInt();
    changed.keepReadPosts = days == noLimit ? std::optional<std::chrono::days>()
                                            : std::optional(std::chrono::days(days));
    changed.loadImages = m_loadImages->isChecked();
    changed.showNotifications = m_notifications->isChecked();
    changed.showInTray = m_tray->isChecked();
    if (changed != m_preferences) {
        // Stored before the signal, so a slot that calls preferences() already gets the new value.
        m_preferences = changed;
        Q_EMIT preferencesChanged(m_preferences);
    }
}

} // namespace tramlo::ui
