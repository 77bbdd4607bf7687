#pragma once

// File ▸ Import Subscriptions… and Export Subscriptions… in a real offscreen window: the file
// dialog, the import sheet's progress and summary, its cancel, and the written file; and the
// sidebar's icons, looked for once the start-up refresh is through.

#include <QObject>

class SubscriptionMenuTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void importThroughTheMenuShowsProgressThenTheSummary();
    void cancellingTheImportTakesItsFeedsOutAgain();
    void theFileIsReadOffTheGUIThread();
    void exportThroughTheMenuWritesTheFile();
    void iconsArriveAfterTheStartUpRefresh();
};
