#pragma once

// Refreshing one feed, deleting a feed, and the hourly run over all feeds.

#include <QObject>

class RefreshTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refreshKeepsEachPostsWholeContent();
    void refreshPutsTheDocumentFirstAndKeepsUnreadPostsThatLeft();
    void refreshKeepsEachPostWhoseEntryStays_data();
    void refreshKeepsEachPostWhoseEntryStays();
    void failedDownloadKeepsThePosts_data();
    void failedDownloadKeepsThePosts();
    void bodyThatIsNoFeedKeepsThePosts_data();
    void bodyThatIsNoFeedKeepsThePosts();
    void feedWithoutEntriesEmptiesTheFeed();
    void overlappingRefreshesNeverMixTheirPosts();
    void feedDeletedWhileItsRefreshWaitsStoresNothing();
    void eventLoopTurnsWhileASlowRefreshWaits();
    void deleteRemovesExactlyTheFeedsPosts();
};

class RefreshAllTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refreshesSideBySideAndGoesOnAfterAFailure();
    void timerIsHourlyAndFirstFiresOneIntervalLater();
    void timerFiringRefreshesAllFeeds();
    void startingTheTimerAgainRestartsTheOneTimer();
    void timerDiesWithTheManager();
};
