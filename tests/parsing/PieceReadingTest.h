#pragma once

#include <QObject>

// A document read in pieces: wherever the pieces are cut, the repair gives the same text and the
// parser the same feed as for the document in one piece; a reader that fails ends it clearly; the
// look-ahead in the bytes received finds what may still follow.
class PieceReadingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void repairsTheSameWhereverCut_data();
    void repairsTheSameWhereverCut();
    void readsTheSameFeedWhereverCut_data();
    void readsTheSameFeedWhereverCut();
    void endsAtReadError();
    void findsTheLastPossibleText_data();
    void findsTheLastPossibleText();
};
