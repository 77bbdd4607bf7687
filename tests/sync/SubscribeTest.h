#pragma once

// Reading typed addresses, and subscribing with addFeed().

#include <QObject>

class FeedAddressTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTypedAddresses_data();
    void readsTypedAddresses();
    void namesWhyAnAddressIsRefused_data();
    void namesWhyAnAddressIsRefused();
};

class SubscribeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nothingHappensWithoutAModelContext();
    void subscribingStoresTheFeedAndItsPosts();
    void storedAddressIsTheTrimmedText();
    void aTooLongAddressIsRefusedWithoutADownload();
    void invalidAddressIsReported_data();
    void invalidAddressIsReported();
    void failedDownloadIsReportedAndStoresNothing_data();
    void failedDownloadIsReportedAndStoresNothing();
    void pageWithoutFeedIsReportedAndStoresNothing_data();
    void pageWithoutFeedIsReportedAndStoresNothing();
    void pageNamingAFeedSubscribesToThatFeed_data();
    void pageNamingAFeedSubscribesToThatFeed();
    void aPageNamingManyFeedsHasOnlyItsFirstFiveTried();
    void titleComesFromTheDocumentElseTheAddress_data();
    void titleComesFromTheDocumentElseTheAddress();
    void subscriptionRecordsItsOutcomeAndValidators();
    void subscribingTwiceAnswersWithTheExistingFeed_data();
    void subscribingTwiceAnswersWithTheExistingFeed();
    void isLoadingStaysTrueWhileAnySubscriptionRuns();
};
