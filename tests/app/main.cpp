#include "AppProgramTest.h"
#include "AppShellTest.h"
#include "CommandLineTest.h"
#include "PreferencesTest.h"
#include "SingleInstanceTest.h"
#include "SubscriptionMenuTest.h"
#include "support/TestMain.h"

TRAMLO_TEST_MAIN(AppShellTest,
                 AppProgramTest,
                 CommandLineTest,
                 SingleInstanceTest,
                 SubscriptionMenuTest,
                 PreferencesTest)
