/*
 * Declares the Qt Test cases for stores that need an upgrade, which Qt Test finds and runs through
 * the private slots.
 */
#pragma once

#include <QObject>

class UpgradeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void firstReleaseStoreKeepsEveryFieldThroughTheUpgrade();
    void failingUpgradeLeavesTheFileAsItWas();
    void newFieldsRoundTripThroughTheFile();
    /* Supplies the rows for the case of the same name, which runs once per row. */
    void everyEarlierSchemaUpgradesKeepingEveryFeedAndPost_data();
    void everyEarlierSchemaUpgradesKeepingEveryFeedAndPost();
    void thirdSchemaStoreGainsTheIconAddress();
    void storeBeforeContentKeepsEveryPostAndGainsContent();
    void storeBeforeTheSyncStepGainsTheOutbox();
    void storeBeforeTheNewestFirstIndexesKeepsEveryPostAndPagesByThem();
    void storeWithCountTriggersIsRecountedAndSavesKeepTheCounts();
};
