#pragma once

#include <QObject>

// A refresh's entries merged into a feed's stored posts.
class MergeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void mergeKeepsPostsWhoseEntriesStay_data();
    void mergeKeepsPostsWhoseEntriesStay();
    void mergeLeavesOtherFeedsAlone();
    void historyRuleDecidesWhichLeftPostsGo_data();
    void historyRuleDecidesWhichLeftPostsGo();
    void mergeKeepsLeftPostsByTheHistoryRule();
    void mergeWritesContentOnlyWhenItChanged_data();
    void mergeWritesContentOnlyWhenItChanged();
};
