#pragma once

#include <QObject>

// tramlo-parse as outside comparisons run it: the JSON for each golden fixture, from a file or a
// pipe; exit status 2 for a file it cannot read; texts escaped right wherever their special
// characters fall.
class TramloParseTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void printsGoldenJSON_data();
    void printsGoldenJSON();
    void keepsKeyOrder();
    void readsStandardInput_data();
    void readsStandardInput();
    void readsLargeDocumentFromPipe();
    void failsOnUnreadableFile_data();
    void failsOnUnreadableFile();
    void escapesTextAtEveryPlaceOfItsBlocks();
};
