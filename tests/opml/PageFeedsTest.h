#pragma once

// Subscribing through a page that names several feeds: the next is tried when one fails, and
// the message names each address that failed.

#include <QObject>

class PageFeedsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theNextFeedIsTriedWhenOneFails_data();
    void theNextFeedIsTriedWhenOneFails();
};
