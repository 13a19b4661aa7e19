// The add-in driven by a test host: toolbar buttons against a fake tavlo on a private bus, the
// toolbar's remembered place, explorer tracking and the Options page entry.

#include <gtest/gtest.h>

#include "addin/addin_module.h"
#include "addin/addin_object.h"
#include "platform/settings.h"
#include "tests/addin/addin_test_support.h"

namespace {

// This program doubles as the fake tavlo the bus starts; see addin_test_support.h.
const bool g_fakeServer = (RunFakeServerIfAsked(), true);

// Every error the add-in shows through the host begins with this lead. The tests match it either
// as a prefix or as the whole text, with the remote message joined straight after the line break.
const std::string kErrorLead = "tavloInOutlook error: the add-in has fired an exception.\r\n";

// Fixture for the add-in tests. Each test gets its own in-memory settings store, so a toolbar
// place stored by one test is not seen by another.
class AddInTest : public ::testing::Test {
protected:
    // The test application is set up before any add-in object is made, so every add-in created in
    // a test has one to run under.
    void SetUp() override { TestApplication(); }

    // Connects a fresh add-in object to `host`.
    std::unique_ptr<TtavloInOutlook> Connect(TestHost &host)
    {
        // The add-in writes into the fixture's store, so Stored and KeyExists see its values even
        // after the add-in object is gone.
        auto addIn = std::make_unique<TtavloInOutlook>(store);
        // After this call the host holds the add-in's toolbar in host.bar, already moved to any
        // stored place. Clicks go through that bar's onClick.
        addIn->OnConnection(host);
        return addIn;
    }

    std::string Stored(const std::string &name) const { return store->ReadString(kAddInKey, name, "<none>"); }

    // The store is shared rather than owned by one add-in. A second add-in connected to it reads
    // back what the first one wrote.
    std::shared_ptr<MemorySettingsStore> store = std::make_shared<MemorySettingsStore>();
};

// ---- the buttons ----------------------------------------------------------------------------------

struct ButtonCase {
    // Zero-based button index, as passed to the toolbar's click handler.
    int index;
    // Bus member the fake server logs when this button's call reaches it.
    const char *member;
};

// Lets gtest name a failing case readably, e.g. "button 1 -> NewSurvey".
void PrintTo(const ButtonCase &c, std::ostream *os)
{
    *os << "button " << c.index << " -> " << c.member;
}

// Runs the same test once per toolbar button.
class ButtonTest : public AddInTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonTest, FirstClickStartsTheProgramLaterClicksReuseIt)
{
    // The bus is declared before the host and the add-in, so it is destroyed after them. Its
    // destructor restores DBUS_SESSION_BUS_ADDRESS and kills the daemon.
    PrivateBus bus;
    // Writes the service file, so the bus starts this very program as the fake server on the first
    // call to the name.
    bus.InstallFakeServer();
    TestHost host;
    auto addIn = Connect(host);

    // Two clicks on the same button. The first must start the program through bus activation and
    // the second must reach that same program, so the log holds one "started" followed by the
    // member twice.
    host.Click(GetParam().index);
    host.Click(GetParam().index);
    ASSERT_TRUE(host.errors.empty()) << host.errors.front();
    EXPECT_EQ(bus.Log(), (std::vector<std::string>{"started", GetParam().member, GetParam().member}));

    // The fake server logs "released" only when its caller's connection leaves the bus. That
    // happens in another process, so WaitForLog polls the log instead of reading it once.
    addIn->OnDisconnection();
    EXPECT_TRUE(bus.WaitForLog("released")) << "the program never saw the add-in let go";
}

INSTANTIATE_TEST_SUITE_P(Buttons, ButtonTest,
                         ::testing::Values(ButtonCase{0, "Show"}, ButtonCase{1, "NewSurvey"}),
                         [](const auto &info) { return std::string(info.param.member); });

TEST_F(AddInTest, ProgramThatCannotBeStartedIsReportedAndTriedAgainLater)
{
    // The services folder is empty, so any call to the name fails at activation.
    PrivateBus bus; // nothing installed: tavlo is neither running nor startable
    TestHost host;
    auto addIn = Connect(host);

    host.Click(0);
    // A failed start gives exactly one error, beginning with the lead and naming the start
    // failure.
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0].rfind(kErrorLead, 0), 0u) << host.errors[0];
    EXPECT_NE(host.errors[0].find("Could not start tavlo"), std::string::npos) << host.errors[0];
    // No binding is kept after a failed start, which is what lets a later click try again.
    EXPECT_FALSE(addIn->Module()->HasProgram());

    // The service becomes startable without reconnecting. The next click starts it and shows no
    // second error, and the log has one start and one call.
    bus.InstallFakeServer();
    host.Click(0);
    EXPECT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(bus.Log(), (std::vector<std::string>{"started", "Show"}));
}

TEST_F(AddInTest, FailingCallIsReportedAndTheBindingIsKept)
{
    PrivateBus bus;
    // Calls to "Show" get an error reply with the text "The main window is gone"; every other
    // member gets a normal reply.
    bus.InstallFakeServer("Show");
    TestHost host;
    auto addIn = Connect(host);

    host.Click(0);
    ASSERT_EQ(host.errors.size(), 1u);
    // The whole error text is the lead followed directly by the remote error's message.
    EXPECT_EQ(host.errors[0], kErrorLead + "The main window is gone");

    // The other button still works over the same binding: the log shows a single "started" before
    // both members.
    host.Click(1);
    EXPECT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(bus.Log(), (std::vector<std::string>{"started", "Show", "NewSurvey"}));
}

TEST_F(AddInTest, ReconnectingBindsAgain)
{
    PrivateBus bus;
    bus.InstallFakeServer();
    TestHost host;
    auto addIn = Connect(host);
    host.Click(0);
    addIn->OnDisconnection();
    // Waiting for "released" ensures the first server has dropped its name, so the next call
    // cannot reach it on its way out.
    ASSERT_TRUE(bus.WaitForLog("released"));
    // Disconnecting removes the toolbar through RemoveCommandBar, which resets host.bar to null.
    EXPECT_EQ(host.bar, nullptr) << "the toolbar stays in the host after disconnecting";

    // Connecting the same object again creates a new bar in the host, so the click below has a
    // handler to call.
    addIn->OnConnection(host);
    // The binding dropped at disconnection is not brought back by reconnecting; it is made again
    // only on the next click.
    EXPECT_FALSE(addIn->Module()->HasProgram());
    host.Click(0);
    // The first server has quit, so this click activates a second one and "started" appears twice.
    EXPECT_TRUE(bus.WaitForLog("started", 2));
    EXPECT_TRUE(host.errors.empty()) << ::testing::PrintToString(host.errors);
}

// ---- the toolbar's place ------------------------------------------------------------------------

void MoveBar(TestBar &bar, int position, int left, int top, int rowIndex)
{
    // Stands in for the user dragging the toolbar; the add-in reads these fields back through the
    // IAddinCommandBar getters.
    bar.position = position;
    bar.left = left;
    bar.top = top;
    bar.rowIndex = rowIndex;
}

TEST_F(AddInTest, PlaceIsSavedWhenAnExplorerClosesAndRestoredAtTheNextStart)
{
    {
        TestHost host;
        auto addIn = Connect(host);
        // With nothing stored, the bar keeps TestBar's defaults, which mirror where the host puts
        // an unmoved bar.
        EXPECT_EQ(host.bar->position, adxMsoBarTop) << "nothing stored: the host's place stays";
        // Connecting alone writes nothing under the add-in's key.
        EXPECT_FALSE(store->KeyExists(kAddInKey));

        // Floating at left 120, top 340, row 2: the values expected back below.
        MoveBar(*host.bar, adxMsoBarFloating, 120, 340, 2);
        // Closing the only explorer is what saves the place; the add-in subscribed to its close
        // when it connected.
        host.CloseExplorer(0);
        addIn->OnDisconnection();
    }
    // The position is stored as its number; floating is stored as "4".
    EXPECT_EQ(Stored("tavlo_Position"), "4");
    EXPECT_EQ(Stored("tavlo_Left"), "120");
    EXPECT_EQ(Stored("tavlo_Top"), "340");
    EXPECT_EQ(Stored("tavlo_RowIndex"), "2");

    // A new host and add-in over the same store stand in for the next start of the mail client.
    TestHost next;
    auto addIn = Connect(next);
    EXPECT_EQ(next.bar->position, adxMsoBarFloating);
    EXPECT_EQ(next.bar->left, 120);
    EXPECT_EQ(next.bar->top, 340);
    EXPECT_EQ(next.bar->rowIndex, 2);
}

TEST_F(AddInTest, EveryExplorerThatClosesSavesThePlaceAgain)
{
    TestHost host;
    auto addIn = Connect(host);
    // Explorers opened after connecting are followed through the add-in's ConnectNewExplorer
    // handler, so this second window gets a close handler too.
    host.OpenExplorer();

    MoveBar(*host.bar, adxMsoBarLeft, 1, 2, 3);
    // Closing the new window, index 1, saves the place.
    host.CloseExplorer(1);
    EXPECT_EQ(Stored("tavlo_Left"), "1");

    MoveBar(*host.bar, adxMsoBarBottom, 4, 5, 6);
    // Closing the original window saves again and overwrites the earlier values; bottom is stored
    // as "3".
    host.CloseExplorer(0);
    EXPECT_EQ(Stored("tavlo_Position"), "3");
    EXPECT_EQ(Stored("tavlo_Left"), "4");
}

TEST_F(AddInTest, WithoutAWindowAtStartNoExplorerIsFollowed)
{
    // The host starts with no explorer, so ActiveExplorer returns null when the add-in connects.
    TestHost host(false);
    auto addIn = Connect(host);
    // The explorer opened afterwards is not followed, so closing it writes nothing under the
    // add-in's key.
    host.OpenExplorer();
    MoveBar(*host.bar, adxMsoBarRight, 7, 8, 9);
    host.CloseExplorer(0);
    EXPECT_FALSE(store->KeyExists(kAddInKey));
}

// One case of stored text values for the restore test. A null position or left means that value is
// not written at all.
struct StoredValuesCase {
    const char *name;
    const char *position;
    const char *left;
    // Expected bar position after connecting; adxMsoBarTop means the host's own default was kept.
    int expectedPosition;
    // Expected left after connecting; 0 means the host's own default was kept.
    int expectedLeft;
};

// Prints the case name, so failures are labelled the same way as the generated test names.
void PrintTo(const StoredValuesCase &c, std::ostream *os)
{
    *os << c.name;
}

class RestoreTest : public AddInTest, public ::testing::WithParamInterface<StoredValuesCase> {};

// Unusable values are skipped one by one; the usable ones still apply.
TEST_P(RestoreTest, UnusableValuesKeepTheHostsPlace)
{
    // A case with no value leaves the name out of the store entirely, rather than storing an empty
    // string.
    if (GetParam().position)
        store->WriteString(kAddInKey, "tavlo_Position", GetParam().position);
    if (GetParam().left)
        store->WriteString(kAddInKey, "tavlo_Left", GetParam().left);
    // Top is always stored as a valid "15". This shows that good values still apply when others
    // beside them are rejected.
    store->WriteString(kAddInKey, "tavlo_Top", "15");

    TestHost host;
    auto addIn = Connect(host);
    // Rejected values are skipped silently; the host shows no error for them.
    EXPECT_TRUE(host.errors.empty());
    EXPECT_EQ(host.bar->position, GetParam().expectedPosition);
    EXPECT_EQ(host.bar->left, GetParam().expectedLeft);
    EXPECT_EQ(host.bar->top, 15);
    // RowIndex is never stored here, so it keeps the host default of 1.
    EXPECT_EQ(host.bar->rowIndex, 1);
}

// "6" is accepted as the menu bar position, while "7" and "-1" fall outside the accepted range.
// Non-numeric text such as "floating" or "12px" is rejected too. In the out-of-range cases left
// "5" still applies, because each value is judged on its own.
INSTANTIATE_TEST_SUITE_P(
    Values, RestoreTest,
    ::testing::Values(StoredValuesCase{"Usable", "6", "-30", adxMsoBarMenuBar, -30},
                      StoredValuesCase{"Missing", nullptr, nullptr, adxMsoBarTop, 0},
                      StoredValuesCase{"NotNumbers", "floating", "12px", adxMsoBarTop, 0},
                      StoredValuesCase{"PositionOutOfRange", "7", "5", adxMsoBarTop, 5},
                      StoredValuesCase{"NegativePosition", "-1", "5", adxMsoBarTop, 5}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the Options dialog -------------------------------------------------------------------------

class RecordingPages : public IAddinOptionsPages {
public:
    // Records each page the add-in adds, in order, as a ProgID and title pair.
    void Add(const std::string &progId, const std::string &title) override { added.emplace_back(progId, title); }
    std::vector<std::pair<std::string, std::string>> added;
};

TEST_F(AddInTest, OptionsDialogGetsTheTavloPage)
{
    TestHost host;
    auto addIn = Connect(host);
    RecordingPages pages;
    // The add-in adds exactly one page, identified by its ProgID and titled "tavlo".
    addIn->OnOptionsPagesAdd(pages);
    ASSERT_EQ(pages.added.size(), 1u);
    EXPECT_EQ(pages.added[0], std::make_pair(std::string("tavloOutlookAddIn.tavloOptions"), std::string("tavlo")));
}

} // namespace
