// Links and help commands on a machine where no browser can start: each one says so and gives
// the page's address or path, so the user can open it another way.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QAction>
#include <QApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "app/dialogs/dialog_helpers.h"
#include "app/dialogs/notify_setup.h"
#include "app/dialogs/registration.h"
#include "app/mainwindow/main_window.h"
#include "engine/service/tavlo_service.h"
#include "engine/settings/main_settings.h"
#include "foundation/sys_utils.h"
#include "platform/settings.h"
#include "tests/platform/qt/fake_prompter.h"
#include "tests/support/qt_app.h"
#include "tests/support/fake_opener.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace fs = std::filesystem;

namespace {

// The first link of the set-up wizard's page that leads to a help page.
DialogLinkLabel *HelpLink(TfrmNotifySetup &wizard)
{
    for (DialogLinkLabel *link : wizard.findChildren<DialogLinkLabel *>()) {
        if (link->isVisible() && !link->property(TfrmNotifySetup::kHelpTopicProperty).toString().isEmpty())
            return link;
    }
    return nullptr;
}

TEST(PagesWithoutBrowser, EveryLinkAndHelpCommandSaysWhereThePageIs)
{
    TestApplication();
    TempDir appData;
    // The main window's help page, delivered beside the program as an installation has it.
    const fs::path helpFolder = fs::path(GetModuleDirectory()) / "help";
    const bool madeFolder = fs::create_directories(helpFolder);
    const fs::path helpPage = helpFolder / "gettingstarted.htm";
    const bool madePage = !fs::exists(helpPage);
    if (madePage)
        WriteFileBytes(helpPage.string(), "<html></html>");

    struct Case {
        const char *what;
        std::function<std::string()> click;  // does what the user does; returns the page's address
    };
    TfrmRegister registration(TavloSvcSettings{});
    TfrmNotifySetup wizard;
    MemorySettingsStore store;
    store.WriteString(kTavloDataKey, "Email", "ann@example.com");
    TMainWindowDeps deps;
    deps.settings = &store;
    deps.appDataFolder = appData.path().string();
    TfrmMain main(std::move(deps));
    const Case cases[] = {
        {"Terms of Service",
         [&] {
             registration.SetPageIndex(rpRegister);
             registration.show();
             QTest::mouseClick(registration.lblTermsOfService, Qt::LeftButton);
             return registration.lblTermsOfService->toolTip().toStdString();
         }},
        {"set-up help link",
         [&] {
             wizard.show();
             DialogLinkLabel *link = HelpLink(wizard);
             if (!link)
                 return std::string("(no help link)");
             QTest::mouseClick(link, Qt::LeftButton);
             return link->toolTip().toStdString();
         }},
        {"Help > tavlo Help",
         [&] {
             main.aHelpMain->trigger();
             return fs::canonical(helpPage).string();
         }},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakePrompter prompter;
        FakeDesktopOpener opener(3);  // xdg-open's "no program to open it with"
        const std::string page = c.click();
        ASSERT_TRUE(WaitFor([&] { return !prompter.calls.empty(); })) << "nothing was said";
        ASSERT_EQ(opener.Opened().size(), 1u);
        const std::string text = QString::fromStdU16String(prompter.calls[0].text).toStdString();
        EXPECT_EQ(prompter.calls[0].caption, u"Error");
        EXPECT_NE(text.find(page), std::string::npos) << text;
    }
    registration.hide();
    wizard.hide();

    if (madePage)
        fs::remove(helpPage);
    if (madeFolder)
        fs::remove(helpFolder);
}

}  // namespace
