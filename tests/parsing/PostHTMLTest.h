#pragma once

#include <QObject>

// A post's HTML cleaned for the reading pane: hostile and ordinary fragments, in and out.
class PostHTMLTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleansFragment_data();
    void cleansFragment();
    void namesImagesForTheAppToLoad();
    void keepsFiftyImages();
    void cutsStoredContentBeforeATag();
    void longPostComesInPiecesThatStandAlone();
    void longRunGetsBreakPoints();
};
