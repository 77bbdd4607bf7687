#pragma once

#include <QObject>

class LiveQueryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void feedsByTitleFollowsInsertDeleteAndSave();
    void feedsAreSortedByTitleIgnoringCase();
    void postsOfFeedFollowsItsFeedOnly();
    void postsAreNewestFirstThenByOrderIndexUndatedWhereFirstSeen();
    void unreadAndStarredViewsFollowReadsStarsAndRemovals();
    void equalDatesAndIndexesKeepStoredThenPendingOrder();
    void postsOfFeedFollowsAReplacementOfAllPosts();
    void changesInPlaceUpdateRowsWithoutAFetch();
    void pagesShowEveryPostOnceInOrder_data();
    void pagesShowEveryPostOnceInOrder();
    void changesBeyondThePageAreSeenWhenFetched();
    void aFeedMarkedAsAWholeBringsTheWholeListOnTheNextPage();
};
