/*
 * Passes both test classes for text parsing to a single TRAMLO_TEST_MAIN.
 */
#include "DateReaderTest.h"
#include "DescriptionTextTest.h"
#include "support/TestMain.h"

TRAMLO_TEST_MAIN(DateReaderTest, DescriptionTextTest)
