#pragma once

// Reading subscription lists in the shapes other readers write, and writing them back.

#include <QObject>

class OPMLDocumentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheFeedsOfEachShape_data();
    void readsTheFeedsOfEachShape();
    void refusesBrokenAndHostileFiles_data();
    void refusesBrokenAndHostileFiles();
    void readsFiveThousandOutlines();
    void attributesBeyondTheFirst256AreNotRead();
    void readsAListUpTo32MiB();
    void anOutsideEntityIsNeverRead();
    void writtenFileIsOPML2InUTF8();
    void writtenFileReadsBackTheSameFeeds();

    // Feed files and home pages, read for an address and for icons.
    void feedFilesNameTheirOwnAddress_data();
    void feedFilesNameTheirOwnAddress();
    void pagesNameTheirIcons();
    void theIconThatFitsTheRowIsChosen_data();
    void theIconThatFitsTheRowIsChosen();
};
