#include "AppProgramTest.h"
#include "AppShellTest.h"
#include "support/TestMain.h"

TRAMLO_TEST_MAIN(AppShellTest, AppProgramTest)
