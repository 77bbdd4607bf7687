/*
 * Gathers the parsing test classes into one test program; a new class takes part once its header
 * is included here and its name stands in the macro's list, and either alone is not enough.
 */
#include "ConformanceTest.h"
#include "DocumentRepairTest.h"
#include "EntryContentTest.h"
#include "FeedDiscoveryTest.h"
#include "FeedDocumentTest.h"
#include "FeedIdentityTest.h"
#include "PieceReadingTest.h"
#include "PostHTMLTest.h"
#include "RSSParserTest.h"
#include "TramloParseTest.h"
#include "support/TestMain.h"

TRAMLO_TEST_MAIN(RSSParserTest,
                 FeedDocumentTest,
                 FeedIdentityTest,
                 DocumentRepairTest,
                 PieceReadingTest,
                 FeedDiscoveryTest,
                 ConformanceTest,
                 EntryContentTest,
                 PostHTMLTest,
                 TramloParseTest)
