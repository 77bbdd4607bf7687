/*
 * Qt Test runs these private slots in declaration order, with init and cleanup around each test or
 * data row.
 */
#pragma once

// Preferences, the Edit menu's text commands and the Help menu's windows, in this process.

#include "app/Tramlo_FeedApp.h"

#include <QObject>
#include <QTemporaryDir>

#include <memory>

class PreferencesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void settingsFileValuesOrTheDefaults_data();
    void settingsFileValuesOrTheDefaults();
    void aChangeInTheDialogAppliesAtOnceAndIsKept();
    void aFeedsMenuGivesItsOwnIntervalAndTakesItBack();
    void editCommandsActOnTheFocusedTextOnly();
    void shortcutsWindowListsEveryCommandWithKeys();
    void aboutNamesVersionLicenceAndDataFolders();

private:
    void openApp();

    // Members are destroyed in reverse order, so declared first, the folder outlives m_app.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<tramlo::app::Tramlo_FeedApp> m_app;
};
