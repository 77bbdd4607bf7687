#pragma once

#include <QObject>

// tramlo-parse as outside comparisons run it: the JSON for each golden fixture, exit status 2
// for a file it cannot read, texts escaped right wherever their special characters fall.
class TramloParseTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void printsGoldenJSON_data();
    void printsGoldenJSON();
    void keepsKeyOrder();
    void failsOnUnreadableFile();
    void escapesTextAtEveryPlaceOfItsBlocks();
};
