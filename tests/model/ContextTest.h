/*
 * Declares a set of test cases that Qt Test finds through the meta-object: each private slot runs
 * as a test by itself, except init, which runs before each of them, so a new slot needs no
 * registration elsewhere.
 */
#pragma once

#include <QObject>

class ContextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void recordFetchedTwiceIsTheSameObject();
    void equalFieldsDoNotMakeEqualRecords();
    void fetchWithFeedIDGivesOnlyThatFeedsPosts();
    void pendingChangesAreVisibleButReachTheFileOnlyOnSave();
    void insertAndRemoveAreIdempotent();
    void removingAPendingInsertLeavesNothing();
    void feedIsFoundByIDUntilDeleted();
    void deletedRecordIsNeverHandedOutAgain();
    void deletingAFeedLeavesItsPosts();
    void recordsSurviveReopening();
    void replacingPostsKeepsEveryOtherFeedsPosts();
    void autosaveReachesTheFileWithoutSave();
    void closingTheStoreSavesPendingChanges();
    void failedSaveKeepsChangesAndAutosaveRetries();
    void closingWithChangesThatCannotBeSavedSaysWhatWasLost();
};
