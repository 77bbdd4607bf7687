#pragma once

#include <QObject>

class RecordsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void newRecordsGetFreshRandomIDs();
    void postFieldsRoundTripThroughTheFile_data();
    void postFieldsRoundTripThroughTheFile();
    void feedFieldsRoundTripThroughTheFile_data();
    void feedFieldsRoundTripThroughTheFile();
    void fileUsesTheDocumentedColumns();
    void idsInOtherSpellingsReadAsTheSameIDs_data();
    void idsInOtherSpellingsReadAsTheSameIDs();
};
