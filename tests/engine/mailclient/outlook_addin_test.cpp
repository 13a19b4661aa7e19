// The mail client add-in: its registration through stand-in libraries, and what the machine's
// settings say about the mail client.

#include "engine/mailclient/outlook_addin.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/utf8.h"
#include "platform/settings.h"
#include "tests/support/temp_dir.h"

namespace {

// Each stub entry point appends its word to the file named by TAVLO_TEST_ADDIN_LOG, so the log
// shows which entry point each call reached and in what order.
TEST(RegisterOutlookAddIn, CallsTheEntryPointThatMatchesTheRequest)
{
    TempDir dir;
    const std::string log = dir.file("calls.txt");
    // The stub reads the variable on every call, so it must be set before the first call; the
    // overwrite flag 1 replaces any value still present from another test.
    setenv("TAVLO_TEST_ADDIN_LOG", log.c_str(), 1);
    RegisterOutlookAddInLibrary(TEST_ADDIN_OK, true);
    RegisterOutlookAddInLibrary(TEST_ADDIN_OK, false);
    // Cleared before the check so that later tests loading the stub do not append to this log.
    unsetenv("TAVLO_TEST_ADDIN_LOG");
    EXPECT_EQ(ReadFileBytes(log), "register\nunregister\n");
}

TEST(RegisterOutlookAddIn, EachFailureHasItsText)
{
    TempDir dir;
    // The path lies inside a fresh temporary folder and is never written, so loading it fails.
    const std::string missing = dir.file("libtavloOutlookAddIn.so");
    struct Case {
        std::string path;
        bool doRegister;
        std::string expected;
    };
    const Case cases[] = {
        {missing, true, "Could not load " + missing},
        {TEST_ADDIN_NO_ENTRY, true,
         std::string("Could not find the registration procedure in ") + TEST_ADDIN_NO_ENTRY},
        {TEST_ADDIN_NO_ENTRY, false,
         std::string("Could not find the registration procedure in ") + TEST_ADDIN_NO_ENTRY},
        {TEST_ADDIN_FAILING, true,
         std::string("Could not successfully register ") + TEST_ADDIN_FAILING},
        {TEST_ADDIN_FAILING, false,
         std::string("Could not successfully register ") + TEST_ADDIN_FAILING},
    };
    // A call that returns normally records the expected text as a failure; one that throws must
    // carry exactly that text.
    for (const Case &c : cases) {
        try {
            RegisterOutlookAddInLibrary(c.path, c.doRegister);
            ADD_FAILURE() << c.expected;
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), c.expected);
        }
    }
}

TEST(MailClientDetection, ReadsTheMachineSettings)
{
    // An empty store answers false to every query and gives the empty string as the default
    // client.
    MemorySettingsStore machine;
    EXPECT_FALSE(IsOutlookInstalled(machine));
    EXPECT_FALSE(IsOutlookAddInRegistered(machine));
    EXPECT_EQ(GetDefaultMailClient(machine), "");
    EXPECT_FALSE(IsOutlookDefaultMailClient(machine));

    machine.WriteString("\\Software\\Classes\\Outlook.Application\\CLSID", "",
                        "{0006F03A-0000-0000-C000-000000000046}");
    machine.WriteString(std::string(kOutlookAddInClassKey) + "\\InprocServer32", "", "x.so");
    // The lowercase value checks that the default-client comparison is case-sensitive.
    machine.WriteString("\\Software\\Clients\\Mail", "", "microsoft outlook");
    EXPECT_TRUE(IsOutlookInstalled(machine));
    EXPECT_TRUE(IsOutlookAddInRegistered(machine));
    EXPECT_FALSE(IsOutlookDefaultMailClient(machine)); // the name must match exactly
    machine.WriteString("\\Software\\Clients\\Mail", "", "Microsoft Outlook");
    EXPECT_TRUE(IsOutlookDefaultMailClient(machine));
}

} // namespace
