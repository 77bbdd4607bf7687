// The feed manager against a real store file and a real HTTP server on 127.0.0.1.

#include "FeedSourceTest.h"
#include "RefreshOutcomeTest.h"
#include "RefreshPassTest.h"
#include "RefreshTest.h"
#include "SubscribeTest.h"
#include "support/TestMain.h"

TRAMLO_TEST_MAIN(FeedAddressTest,
                 SubscribeTest,
                 RefreshTest,
                 RefreshAllTest,
                 RefreshOutcomeTest,
                 SubscriptionCancelTest,
                 RefreshPassTest,
                 FeedSourceTest)
