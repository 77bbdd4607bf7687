#pragma once

// Passes over many feeds: side by side within the queue's bounds, in title order, with progress;
// a hanging server holding up only its own feed; a huge document read off the GUI thread.

#include <QObject>

class RefreshPassTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void passStartsInTitleOrderAndReportsProgress();
    void longPassStartsInSlicesAndAsksEachFeedOnce();
    void passStaysWithinTheBoundsCountedOnTheServers();
    void hangingServerHoldsUpOnlyItsOwnFeed();
    void iconDownloadsShareTheQueue();
    void importedFeedsAreRefreshedAsAPass();
    void largeDocumentIsReadOffTheGUIThread();
};
