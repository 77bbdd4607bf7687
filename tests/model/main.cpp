/*
 * Lists the model test classes for one main macro; a new class needs both its header here and its
 * name below.
 */
#include "ChangeTest.h"
#include "ContextTest.h"
#include "LiveQueryTest.h"
#include "MergeTest.h"
#include "RecordsTest.h"
#include "StoreFileTest.h"
#include "UpgradeTest.h"
#include "WriterTest.h"
#include "support/TestMain.h"

TRAMLO_TEST_MAIN(RecordsTest,
                 ContextTest,
                 LiveQueryTest,
                 StoreFileTest,
                 UpgradeTest,
                 ChangeTest,
                 MergeTest,
                 WriterTest)
