#pragma once

#include <QObject>

// What identifies an entry across refreshes, and the links a feed names for itself.
class FeedIdentityTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keysEachEntry_data();
    void keysEachEntry();
    void readsFeedLinks_data();
    void readsFeedLinks();
};
