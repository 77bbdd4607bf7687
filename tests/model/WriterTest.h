#pragma once

#include <QObject>

// Saves handed to the writer thread: what reads see while a batch is in flight, what changes made
// meanwhile become, and what reaches the file.
class WriterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void changesDuringAHeldBatchAreSeenOnceAndSavedNext_data();
    void changesDuringAHeldBatchAreSeenOnceAndSavedNext();
    void batchesCommitInTheOrderTheyWereHandedOver();
    void failedBatchKeepsEverythingPending();
    void closingWithABatchInFlightSavesEverything();
    void closingAfterADeletionTakenBackInFlightKeepsTheRecord();
    void syncLedgerWritesFollowTheChangesBeforeThem();
};
