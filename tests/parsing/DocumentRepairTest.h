/*
 * Declares a Qt Test case whose private slots run in the order declared here. A slot with the
 * _data suffix is not run as a test; it fills the table of rows that its namesake is then run
 * over, once per row.
 */
#pragma once

#include <QObject>

// Encodings, damaged documents and hostile ones: the bytes feeds really arrive as.
class DocumentRepairTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deliversNamespacedEventsAndDecodedAttributes();
    void deliversTextTheRepairReadAsLibxml2Would_data();
    void deliversTextTheRepairReadAsLibxml2Would();
    void decodesDeclaredEncoding_data();
    void decodesDeclaredEncoding();
    void repairsBeforeParsing_data();
    void repairsBeforeParsing();
    void replacesMaximalSubparts_data();
    void replacesMaximalSubparts();
    void recoversDamagedDocument_data();
    void recoversDamagedDocument();
    void deliversEveryTextChunkOfLargeFeed();
    void loadsNoExternalEntity();
    void boundsEntityExpansion();
    void stopsAtExcessiveNesting();
};
