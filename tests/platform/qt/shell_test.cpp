/*
 * Checks which targets the program hands to the desktop's opener and how failures are reported.
 * ShellTargetUrl makes the decision and returns an empty QUrl for anything refused. OpenWithShell,
 * OpenURLInBrowser and ShowHelp pass only allowed targets on to a fake opener, which runs as a
 * process of its own and logs each address, and they report failures through a fake prompter. The
 * fixture points XDG_DATA_HOME at a temporary folder whose Surveys subfolder stands for the
 * program's data folder. Help pages are written into a help folder beside the test program, which
 * test processes running side by side share.
 */
#include "platform/qt/shell.h"

#include "fake_prompter.h"
#include "foundation/sys_utils.h"
#include "tests/support/qt_app.h"
#include "tests/support/fake_opener.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

#include <QUrl>
#include <unistd.h>
#include <QtTest/QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The addresses the desktop's opener was handed, once `count` of them have arrived (it runs as a
// process of its own).
// A help page name of this test process's own: the tests run side by side, each in a process of
// its own, and share the help folder beside the program.
std::string HelpTopic()
{
    // The process id keeps this page name apart from those of other test processes writing into
    // the same help folder.
    return "tavlo-shell-test-" + std::to_string(::getpid()) + ".htm";
}

// WaitFor's answer is dropped: on a timeout this returns whatever arrived, and the callers check
// the count themselves.
std::vector<QUrl> OpenedUrls(const FakeDesktopOpener &opener, size_t count)
{
    (void)WaitFor([&] { return opener.Opened().size() >= count; });
    std::vector<QUrl> urls;
    for (const std::string &line : opener.Opened())
        urls.emplace_back(QString::fromStdString(line));
    return urls;
}

// The user's data folder pointed at a private folder, holding the program's data folder.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Makes sure a Qt application object exists before any Qt call.
        TestApplication();
        if (const char *old = std::getenv("XDG_DATA_HOME"))
            m_oldDataHome = old;
        // Every path the tests build lies under this folder, so the data folder seen by the code
        // under test is the temporary one.
        setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        fs::create_directories(dir.path() / "tavlo" / "Surveys");
        fs::create_directories(dir.path() / "elsewhere");
    }
    void TearDown() override
    {
        if (m_oldDataHome)
            setenv("XDG_DATA_HOME", m_oldDataHome->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    // Writes a small page at a path relative to the temporary folder and returns its full path,
    // for use as a target that exists.
    std::string MakeFile(const std::string &relative)
    {
        const std::string path = dir.file(relative);
        WriteFileBytes(path, "<html></html>");
        return path;
    }

    TempDir dir;

private:
    // Empty when XDG_DATA_HOME was unset before the test, in which case TearDown unsets it again.
    std::optional<std::string> m_oldDataHome;
};

} // namespace

TEST_F(ShellTest, OnlyWebMailAndOwnDocumentsAreOpened)
{
    const std::string survey = MakeFile("tavlo/Surveys/2024.htm");
    const std::string notes = MakeFile("tavlo/Surveys/notes.TXT");
    const std::string script = MakeFile("tavlo/Surveys/run.sh");
    const std::string outside = MakeFile("elsewhere/page.htm");
    // A link inside the allowed folder that points outside it; it must be refused, so the check
    // goes by where a path really leads.
    fs::create_symlink(outside, dir.path() / "tavlo" / "Surveys" / "link.htm");

    struct Case {
        std::string target;
        bool allowed;
    };
    // Web addresses in any letter case and mail links pass, and so do local files only if they
    // exist inside the data folder; even there, a script is refused. Bare host names, relative
    // paths, file URLs outside the folder, a path whose .. parts leave it, the missing file and
    // the folder itself are all refused.
    const Case cases[] = {
        {"http://example.com/zqb.dll/1/a.htm", true},
        {"HTTPS://example.com/path?q=1", true},
        {"mailto:someone@example.com", true},
        {survey, true},
        {"file://" + survey, true},
        {notes, true},
        {"", false},
        {"http://", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/file", false},
        {"smb://server/share", false},
        {"www.example.com", false},
        {"relative/2024.htm", false},
        {"/etc/passwd", false},
        {"file:///etc/passwd", false},
        {script, false},
        {outside, false},
        {dir.file("tavlo/Surveys/../../elsewhere/page.htm"), false},
        {dir.file("tavlo/Surveys/link.htm"), false},
        {dir.file("tavlo/Surveys/missing.htm"), false},
        {dir.file("tavlo/Surveys"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(!ShellTargetUrl(c.target).isEmpty(), c.allowed) << c.target;
}

TEST_F(ShellTest, RefusedTargetsNeverReachTheDesktop)
{
    const std::string survey = MakeFile("tavlo/Surveys/preview.htm");
    // The argument is the exit status the fake opener ends with, as the later use with 4 shows.
    FakeDesktopOpener opener(0);
    FakePrompter prompter;
    OpenWithShell("https://example.com/terms");
    OpenWithShell("javascript:alert(1)");
    OpenWithShell("/etc/passwd");
    OpenURLInBrowser(survey);
    OpenURLInBrowser("file:///etc/passwd");
    QTest::qWait(200);  // anything refused would have arrived by now
    // Two of the five calls are allowed: the https address and the page inside the data folder.
    const std::vector<QUrl> opened = OpenedUrls(opener, 2);
    // Each opening runs the opener of its own, so the two may reach its log in either order.
    EXPECT_THAT(opened, ::testing::UnorderedElementsAre(QUrl("https://example.com/terms"),
                                                        QUrl::fromLocalFile(QString::fromStdString(survey))));
    // Refused targets are dropped without any message to the user.
    EXPECT_TRUE(prompter.calls.empty());
}

TEST_F(ShellTest, HelpOpensItsPageBesideTheProgram)
{
    const fs::path helpFolder = fs::path(GetModuleDirectory()) / "help";
    // True only when this test made the folder, which decides below whether it may remove it.
    const bool madeFolder = fs::create_directories(helpFolder);
    const fs::path page = helpFolder / HelpTopic();
    WriteFileBytes(page.string(), "<html></html>");

    FakeDesktopOpener opener(0);
    FakePrompter prompter;
    ShowHelp(HelpTopic());
    // A missing page and a path climbing out of the help folder are both refused, each with the
    // same error message.
    ShowHelp("no-such-topic.htm");
    ShowHelp("../../etc/passwd");
    const std::vector<QUrl> opened = OpenedUrls(opener, 1);

    std::error_code ignored;
    fs::remove(page, ignored);
    if (madeFolder)
        fs::remove(helpFolder, ignored); // stays while another test's page is in it

    ASSERT_EQ(opened.size(), 1u);
    // The opener gets the page through the canonical path of the program's folder, with help and
    // the topic appended.
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(fs::canonical(helpFolder.parent_path()).string() + "/help/" + HelpTopic())));
    ASSERT_EQ(prompter.calls.size(), 2u);
    for (const FakePrompter::Call &call : prompter.calls) {
        EXPECT_EQ(call.caption, u"Error");
        EXPECT_EQ(call.text, u"Unable to load the help system");
    }
}


TEST_F(ShellTest, PageNoProgramCouldShowIsReportedWithItsAddress)
{
    const std::string survey = MakeFile("tavlo/Surveys/preview.htm");
    const fs::path helpFolder = fs::path(GetModuleDirectory()) / "help";
    const bool madeFolder = fs::create_directories(helpFolder);
    const fs::path page = helpFolder / HelpTopic();
    WriteFileBytes(page.string(), "<html></html>");
    // The path the help message is expected to contain, taken from the same function that builds
    // it.
    const std::string helpPath = HelpPagePath(HelpTopic());

    struct Case {
        const char *what;
        std::function<void()> open;
        std::string start;  // how the message begins
        std::string shown;  // the page's address or path, as the message gives it
    };
    // Each case opens one target twice, first with an opener that fails and then with no opener to
    // be found; each attempt must end in one Error message that starts as given and names the
    // target.
    const std::vector<Case> cases = {
        {"web address", [] { OpenWithShell("https://example.com/terms"); }, "No program could be started",
         "https://example.com/terms"},
        {"page in the browser", [&] { OpenURLInBrowser(survey); }, "No program could be started", survey},
        {"help page", [] { ShowHelp(HelpTopic()); }, "Unable to load the help system\r\n\r\n", helpPath},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakePrompter prompter;
        {
            FakeDesktopOpener opener(4);  // xdg-open's "the action failed"
            c.open();
            // The opener is a separate process, so its failure reaches the prompter later; the
            // test waits for that message before the opener goes away.
            ASSERT_TRUE(WaitFor([&] { return !prompter.calls.empty(); }));
        }
        // No opener at all on the machine: said at once.
        {
            const std::string path = std::getenv("PATH");
            // A PATH naming only the temporary folder leaves no opener program to be found.
            setenv("PATH", dir.path().c_str(), 1);
            c.open();
            // PATH is put back at once, before waiting, so nothing else in the process runs
            // without it.
            setenv("PATH", path.c_str(), 1);
            EXPECT_TRUE(WaitFor([&] { return prompter.calls.size() >= 2; }));
        }
        ASSERT_EQ(prompter.calls.size(), 2u);
        for (const FakePrompter::Call &call : prompter.calls) {
            const std::string text = QString::fromStdU16String(call.text).toStdString();
            EXPECT_EQ(call.caption, u"Error");
            EXPECT_EQ(text.rfind(c.start, 0), 0u) << text;
            EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        }
    }

    std::error_code ignored;
    fs::remove(page, ignored);
    if (madeFolder)
        fs::remove(helpFolder, ignored); // stays while another test's page is in it
}
