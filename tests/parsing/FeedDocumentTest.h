#pragma once

#include <QObject>

// The one entry point: which reader a document gets, and reading on any thread.
class FeedDocumentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsOnSeveralThreadsAtOnce();
};
