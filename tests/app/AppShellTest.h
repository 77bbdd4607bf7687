#pragma once

// The shell in this process: the File menu, its shortcuts and the two app-wide notifications
// reaching the window, the window's size, and the store in the app's data folder.

#include "app/Tramlo_FeedApp.h"

#include <QObject>
#include <QTemporaryDir>

#include <memory>

class AppShellTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void storeAndCacheLiveInTheAppFolders();
    void menusHoldTheCommandsEachWithItsAccessKey();
    void commandsPostNotificationsTheWindowReceives_data();
    void commandsPostNotificationsTheWindowReceives();
    void newFeedWhileTheSheetIsShownChangesNothing();
    void notificationsReachEveryWindow();
    void windowIsNeverSmallerThan600By400();
    void recordsArePresentInTheNextRun_data();
    void recordsArePresentInTheNextRun();
    void aStoreKeptAsideIsNamedInTheFirstWindow();
    void aStoreFolderThatCannotBeUsedIsNamedInAWindow_data();
    void aStoreFolderThatCannotBeUsedIsNamedInAWindow();

private:
    void openApp(const QString& storePath);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<tramlo::app::Tramlo_FeedApp> m_app;
};
