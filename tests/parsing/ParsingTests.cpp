#include "ConformanceTest.h"
#include "DocumentRepairTest.h"
#include "FeedDiscoveryTest.h"
#include "RSSParserTest.h"
#include "TramloParseTest.h"
#include "support/TestMain.h"

TRAMLO_TEST_MAIN(
    RSSParserTest, DocumentRepairTest, FeedDiscoveryTest, ConformanceTest, TramloParseTest)
