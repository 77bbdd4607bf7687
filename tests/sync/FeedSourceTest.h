#pragma once

// The seam between feed sources and the store: a second kind of source goes through the same
// apply step as HTTP, and a pass of unchanged feeds writes its status once.

#include <QObject>

class FeedSourceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anotherSourceFeedsTheStoreThroughTheApplyStep();
    void anotherSourceRecordsEachOutcome_data();
    void anotherSourceRecordsEachOutcome();
    void unchangedPassWritesNoPostAndItsStatusOnce();
    void backOffFollowsTheManagersClock();
};
