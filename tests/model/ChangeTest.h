#pragma once

#include <QObject>

// Changing stored records: updates, read state, unread counts, the address lookup.
class ChangeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void updateChangesTheSharedRecordAndIsSavedAndAnnouncedOncePerTurn();
    void updateOfAPendingInsertIsWrittenByTheInsert();
    void updateThatChangesNothingLeavesNothingToSave();
    void recordNotInTheStoreIsNotUpdated();
    void readStateOfOnePostAndOfAWholeFeed();
    void readFlagIsWrittenAloneAndAnnouncedAsSuch();
    void unreadCountsBeforeTheSaveMatchTheFileAfterIt_data();
    void unreadCountsBeforeTheSaveMatchTheFileAfterIt();
    void feedWithURLFindsStoredPendingAndChangedFeeds();
};
