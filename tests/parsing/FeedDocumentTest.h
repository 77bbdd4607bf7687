#pragma once

#include <QObject>

// The one entry point: which reader a document gets, JSON Feed, and reading on any thread.
class FeedDocumentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void picksTheReaderByContent_data();
    void picksTheReaderByContent();
    void readsJSONFeed_data();
    void readsJSONFeed();
    void refusesWhatIsNoJSONFeed_data();
    void refusesWhatIsNoJSONFeed();
    void readsLargeJSONFeed();
    void readsOnSeveralThreadsAtOnce();
    void streamsEntriesOnceSettled_data();
    void streamsEntriesOnceSettled();
};
