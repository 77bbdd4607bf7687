#pragma once

// The program's --import and --export as processes without any display, and the one running
// instance that a later start hands its address to.

#include <QObject>

class CommandLineTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void importStoresTheFeedsAndPrintsOneLine();
    void importOfABrokenFileFailsAndStoresNothing_data();
    void importOfABrokenFileFailsAndStoresNothing();
    void importWhileTheAppRunsIsHandedToIt_data();
    void importWhileTheAppRunsIsHandedToIt();
    void exportWhileTheAppRunsReadsBesideIt();
    void exportWritesTheFeedsToAFileOrStandardOutput();
    void exportSaysWhenTheFileHoldsPasswords_data();
    void exportSaysWhenTheFileHoldsPasswords();
    void exportThatCannotWriteFailsWithOneLine();

    void aSecondStartHandsItsAddressToTheFirst_data();
    void aSecondStartHandsItsAddressToTheFirst();
    void anOPMLFileHandedOverOpensTheImport();
    void aSecondStartWithoutArgumentsEndsAndTheFirstRunsOn();
    void aLockLeftByAProcessThatDiedIsTakenOver();

private:
    QString m_storeRelativePath; // the store's file below XDG_DATA_HOME
};
