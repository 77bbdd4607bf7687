#pragma once

// Feed icons from each source over loopback HTTP, and the images that must never become one.

#include <QObject>

class FeedIconsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void iconComesFromTheFirstSourceThatHasOne_data();
    void iconComesFromTheFirstSourceThatHasOne();
    void brokenOrHostileImagesGiveNoIcon_data();
    void brokenOrHostileImagesGiveNoIcon();
    void iconsUpTo1024AreShownAtTheRowSize_data();
    void iconsUpTo1024AreShownAtTheRowSize();
    void aFeedIsLookedAtAgainOnlyAfterAWeek();
    void iconsAreReadBackFromTheCacheFolder();
    void onlyWebAddressesAreFetched();
};
