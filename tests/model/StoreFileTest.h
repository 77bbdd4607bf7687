/*
 * Lets Qt Test run checks of the store's file: it calls the private slots by name through the
 * meta-object, and a slot ending in _data only fills the rows its namesake runs over.
 */
#pragma once

#include <QObject>

class StoreFileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    /* Runs before each test, and again before each of its data rows. */
    void init();
    void firstOpenCreatesFolderAndFile();
    void storeInMemoryWorks();
    void unreadableFileIsKeptAsideAndAFreshStoreWorks_data();
    void unreadableFileIsKeptAsideAndAFreshStoreWorks();
    void keptAsideFilesNeverOverwriteEachOther();
    void storeThatCannotBeCreatedGivesAnError_data();
    void storeThatCannotBeCreatedGivesAnError();
    void savedChangesSurviveSIGKILL_data();
    void savedChangesSurviveSIGKILL();
    void secondWriterIsRefusedWhileReadersStillRead();
    void lockOfADeadProcessIsTakenOver();
    void storeFilesAreTheOwnersAlone_data();
    void storeFilesAreTheOwnersAlone();
    void damageMetWhileReadingStopsWritesAndIsKeptAsideAtTheNextStart();
    void backgroundCheckFindsDamageNoReadMet();
    void closingStopsABackgroundCheck();
};
