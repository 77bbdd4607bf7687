#pragma once

// What one refresh records: the status fields and their messages, an unchanged feed, moved and
// gone feeds, servers that ask us to wait, damaged documents; and cancelling a subscription.

#include <QObject>

class RefreshOutcomeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failureIsRecordedWithAMessage_data();
    void failureIsRecordedWithAMessage();
    void successClearsTheMessage();
    void unchangedFeedWritesNoPost();
    void permanentRedirectsMoveTheAddress_data();
    void permanentRedirectsMoveTheAddress();
    void goneFeedWaitsForAManualRefresh();
    void serverAskingToWaitIsHonoured_data();
    void serverAskingToWaitIsHonoured();
    void backOffDoublesUpToADay();
    void waitLastsAcrossARestart();
    void damagedDocumentRemovesNoPost();
    void entriesLeftOutAreCountedInTheMessage();
};

class SubscriptionCancelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cancelDuringEitherDownloadStoresNothing_data();
    void cancelDuringEitherDownloadStoresNothing();
    void permanentRedirectStoresTheFinalAddress();
};
