// Subscription lists: reading and writing them, importing into and exporting from a real store,
// and the program's --import and --export run as processes.

#include "FeedIconRowTest.h"
#include "FeedIconsTest.h"
#include "OPMLDocumentTest.h"
#include "PageFeedsTest.h"
#include "SubscriptionListTest.h"
#include "support/TestMain.h"

TRAMLO_TEST_MAIN(
    OPMLDocumentTest, SubscriptionListTest, FeedIconsTest, FeedIconRowTest, PageFeedsTest)
