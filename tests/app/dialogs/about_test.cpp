// The About box.

#include <gtest/gtest.h>

#include <QLabel>

#include "app/dialogs/about.h"
#include "app/dialogs/dialog_helpers.h"
#include "foundation/sys_utils.h"
#include "tavlo_version.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_dir.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// First and last name are joined with a space and shown as plain text, so markup such as <i>
// appears literally. All three links go through the OpenLink hook, which the test replaces with a
// recorder.
TEST(AboutTest, ShowsLicenseeVersionAndOpensLinks)
{
    TestApplication();
    TfrmAbout about("<i>Ann", "Lee", "ann@example.com");
    std::vector<std::string> opened;
    about.OpenLink = [&](const std::string &target) { opened.push_back(target); };

    EXPECT_EQ(about.lblUserName->text(), "<i>Ann Lee");
    EXPECT_EQ(about.lblUserName->textFormat(), Qt::PlainText);
    EXPECT_EQ(about.lblEmailAddress->text(), "ann@example.com");
    const std::string version = "(version " + std::to_string(TAVLO_VERSION_MAJOR) + "." +
                                std::to_string(TAVLO_VERSION_MINOR) + "." +
                                std::to_string(TAVLO_VERSION_PATCH) + ", build " +
                                std::to_string(TAVLO_VERSION_BUILD) + ")";
    EXPECT_EQ(about.lblVersion->text().toStdString(), version);

    about.lblLicenseAgreementClick();
    about.Label9Click(about.lblInformation);
    about.Label9Click(about.lblSupport);
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0], GetModuleDirectory() + "license.txt");
    // The information and support links open the address held in their own tooltip. rfind with
    // position 0 is a prefix test, so the information address must start with kTavloWebSite.
    EXPECT_EQ(opened[1], about.lblInformation->toolTip().toStdString());
    EXPECT_EQ(opened[2], about.lblSupport->toolTip().toStdString());
    EXPECT_EQ(opened[1].rfind(kTavloWebSite, 0), 0u);
}

// Two layouts are covered. In one, license.txt sits beside the program folder. In the other, the
// program sits in prefix/bin and the licence in prefix/share/tavlo. Each ProgramFolder is given
// with a trailing slash.
TEST(AboutTest, LicenceLinkOpensTheLicenceBesideTheProgramOrInItsPrefix)
{
    TestApplication();
    TempDir root;
    fs::create_directories(root.path() / "build");
    fs::create_directories(root.path() / "prefix/bin");
    fs::create_directories(root.path() / "prefix/share/tavlo");
    WriteFileBytes(root.file("build/license.txt"), "terms");
    WriteFileBytes(root.file("prefix/share/tavlo/license.txt"), "terms");
    const std::pair<std::string, std::string> cases[] = {
        {root.file("build") + "/", root.file("build/license.txt")},
        {root.file("prefix/bin") + "/", root.file("prefix/share/tavlo/license.txt")},
    };
    for (const auto &[programFolder, licence] : cases) {
        TfrmAbout about("Ann", "Lee", "ann@example.com");
        std::vector<std::string> opened;
        about.OpenLink = [&](const std::string &target) { opened.push_back(target); };
        // ProgramFolder replaces the program's own folder as the starting point for the licence
        // lookup.
        about.ProgramFolder = programFolder;
        about.lblLicenseAgreementClick();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], licence);
    }
}

} // namespace
