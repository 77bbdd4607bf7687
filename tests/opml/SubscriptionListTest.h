/*
 * Qt Test runs these slots in the order they are declared. A slot whose name ends in _data fills
 * the table for the slot of the same name without that ending, which then runs once per row; the
 * other slots run once each.
 */
#pragma once

// Importing subscription lists into a real store file and exporting them from it.

#include <QObject>

class SubscriptionListTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void importStoresNewFeedsAndCountsTheRest();
    void summaryLine_data();
    void summaryLine();
    void aBrokenFileImportsNothing();
    void importedFeedsAreOnDiskAfterOneSave();
    void importFileNamesTheFileThatFailed_data();
    void importFileNamesTheFileThatFailed();
    void exportThenImportIntoAnEmptyStoreGivesTheSameFeeds();
    void exportReplacesTheFileWhole();
    void exportToAFolderThatIsMissingFails();
    void exportToAFIFOWritesThroughIt();
    void exportToADeviceWritesInPlaceOrFails_data();
    void exportToADeviceWritesInPlaceOrFails();
    void exportThroughASymbolicLinkReplacesItsTarget();
    void foldersSurviveImportAndExport();
    void exportHoldingPasswordsIsTheOwnersAlone_data();
    void exportHoldingPasswordsIsTheOwnersAlone();
};
