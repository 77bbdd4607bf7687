#pragma once

// The built tramlo-feed program: its arguments, a first start, an unreadable store kept aside and
// a store that cannot be created, and the signals that end a session.

#include <QObject>

class AppProgramTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void answersOnlyVersionAndHelp_data();
    void answersOnlyVersionAndHelp();
    void firstStartCreatesTheStore();
    void unreadableStoreIsKeptAsideAndTheAppStarts();
    void storeThatCannotBeCreatedEndsWithOneLine_data();
    void storeThatCannotBeCreatedEndsWithOneLine();
    void storeInUseByAnotherProcessEndsWithOneLine();
    void endingSignalsQuitLikeTheMenu_data();
    void endingSignalsQuitLikeTheMenu();

private:
    QString m_storeRelativePath; // the store's file below XDG_DATA_HOME
};
