// The help pages and licence delivered beside the program: every topic the windows open is there,
// and the pages' links lead to files that are there too.

#include <gtest/gtest.h>

#include <QStackedWidget>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/dialogs/dialog_helpers.h"
#include "app/dialogs/notify_setup.h"
#include "app/dialogs/registration.h"
#include "engine/service/tavlo_service.h"
#include "tests/support/qt_app.h"

namespace fs = std::filesystem;

namespace {

// The folder comes from the TAVLO_PROGRAM_DIR macro set when this test is compiled; the help pages
// must sit in a help folder beneath it.
const fs::path kProgramFolder = TAVLO_PROGRAM_DIR;
const fs::path kHelpFolder = kProgramFolder / "help";

std::string ReadText(const fs::path &file)
{
    // Binary mode keeps the bytes as they are, so positions found with find match the file; a file
    // that cannot be opened reads as an empty string.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every page named in a help call of the program's sources: ShowHelp("…") or showHelp("…").
std::set<std::string> TopicsNamedInTheSources()
{
    // Matches ShowHelp or showHelp called with one string literal and captures the literal; a call
    // whose argument is not a literal is not seen.
    const std::regex call(R"re([sS]howHelp\("([^"]+)"\))re");
    std::set<std::string> topics;
    // Only .cpp files under app in the source tree are scanned; help calls in headers are not
    // collected.
    for (const auto &entry : fs::recursive_directory_iterator(fs::path(TAVLO_SOURCE_DIR) / "app")) {
        if (entry.path().extension() != ".cpp")
            continue;
        const std::string text = ReadText(entry.path());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it)
            topics.insert((*it)[1].str());
    }
    return topics;
}

// The pages the set-up wizard's help links lead to.
std::set<std::string> PagesOfTheSetupLinks()
{
    // The wizard is a widget, so the Qt application object must exist before it is built.
    TestApplication();
    TfrmNotifySetup wizard;
    std::set<std::string> pages;
    // Each DialogLinkLabel of the wizard must carry a topic in the kHelpTopicProperty property;
    // FaqHelpPage turns the topic into the page file name that is checked later.
    for (const DialogLinkLabel *link : wizard.findChildren<DialogLinkLabel *>()) {
        const QString topic = link->property(TfrmNotifySetup::kHelpTopicProperty).toString();
        EXPECT_FALSE(topic.isEmpty()) << link->text().toStdString();
        pages.insert(FaqHelpPage(topic.toStdString()));
    }
    return pages;
}

TEST(HelpPages, EveryTopicTheProgramOpensIsDelivered)
{
    std::set<std::string> topics = TopicsNamedInTheSources();
    // The scan must see the windows' calls, or it would prove nothing.
    for (const char *known : {"createqa.htm", "viewresults.htm", "sendreport.htm", "gettingstarted.htm"})
        EXPECT_TRUE(topics.count(known)) << known;
    topics.insert("Introduction.htm");  // what an empty topic opens
    const std::set<std::string> setup = PagesOfTheSetupLinks();
    topics.insert(setup.begin(), setup.end());

    // Each collected name, from the sources, the wizard's links and the contents page, must be a
    // regular file in the help folder.
    for (const std::string &topic : topics)
        EXPECT_TRUE(fs::is_regular_file(kHelpFolder / topic)) << topic << " is not delivered";
}

TEST(HelpPages, LinksLeadToDeliveredFilesAndEveryPageIsInTheContents)
{
    // Captures the value of each double-quoted href or src attribute; single-quoted or unquoted
    // values are not seen.
    const std::regex reference(R"re((?:href|src)="([^"]*)")re");
    const std::string contents = ReadText(kHelpFolder / "Introduction.htm");
    int pages = 0;
    // Each .htm page must have a title and a link back to Introduction.htm, and each page other
    // than Introduction.htm must be linked from it.
    for (const auto &entry : fs::directory_iterator(kHelpFolder)) {
        if (entry.path().extension() != ".htm")
            continue;
        ++pages;
        const std::string name = entry.path().filename().string();
        const std::string text = ReadText(entry.path());
        EXPECT_NE(text.find("<title>"), std::string::npos) << name;
        EXPECT_NE(text.find("href=\"Introduction.htm\""), std::string::npos) << name << " has no way back";
        if (name != "Introduction.htm") {
            EXPECT_NE(contents.find("href=\"" + name + "\""), std::string::npos) << name << " is not in the contents";
        }
        for (auto it = std::sregex_iterator(text.begin(), text.end(), reference); it != std::sregex_iterator(); ++it) {
            std::string target = (*it)[1].str();
            // Web and mail links are skipped, and an anchor after # is cut off, so page.htm#part
            // is checked as page.htm and a bare #part is not checked at all.
            if (target.rfind("http", 0) == 0 || target.rfind("mailto:", 0) == 0)
                continue;
            target = target.substr(0, target.find('#'));
            if (!target.empty()) {
                EXPECT_TRUE(fs::is_regular_file(kHelpFolder / target)) << name << " links to " << target;
            }
        }
    }
    // At least two pages must be found, so a help folder holding only the contents page, or no
    // page, does not pass by having nothing to check.
    EXPECT_GT(pages, 1);
}

TEST(HelpPages, FirstStartIsDescribedAsTheProgramShowsIt)
{
    // The account form as the first start opens it.
    TestApplication();
    // SetPageIndex(rpRegister) shows the register page; the object name of the page then shown is
    // the heading the help page must use.
    TfrmRegister form{TavloSvcSettings{}};
    form.SetPageIndex(rpRegister);
    const QString heading = form.nbMain->currentWidget()->objectName();
    ASSERT_EQ(heading, "Register");

    const std::string page = ReadText(kHelpFolder / "gettingstarted.htm");
    const size_t start = page.find("<h2>The first start</h2>");
    ASSERT_NE(start, std::string::npos);
    // The section runs from its heading to the next <h2>; when none follows, find gives npos and
    // the length passed to substr reaches past the end, so the section runs to the end of the
    // page.
    const std::string section = page.substr(start, page.find("<h2>", start + 1) - start);
    // The page the user sees first is described first; logging in is the way round it.
    const size_t shown = section.find("<span class=\"ui\">" + heading.toStdString() + "</span>");
    // The register page must be named before the first "log in", and the form's login label text
    // must also appear in the section.
    const size_t logIn = section.find("log in");
    ASSERT_NE(shown, std::string::npos) << section;
    EXPECT_LT(shown, logIn) << section;
    EXPECT_NE(section.find(form.lblLogin->text().toStdString()), std::string::npos) << section;
}

TEST(HelpPages, LicenceIsDeliveredBesideTheProgram)
{
    const fs::path licence = kProgramFolder / "license.txt";
    ASSERT_TRUE(fs::is_regular_file(licence));
    // The licence text must contain LICENSE AGREEMENT, so an empty or wrong file does not pass.
    EXPECT_NE(ReadText(licence).find("LICENSE AGREEMENT"), std::string::npos);
}

} // namespace
