#include "platform/qt/shell.h"

#include "fake_prompter.h"
#include "foundation/sys_utils.h"
#include "qt_app.h"
#include "tests/support/temp_dir.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Catches what would go to the desktop, for every scheme the routines could hand on.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder()
    {
        for (const char *scheme : kSchemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlRecorder() override
    {
        for (const char *scheme : kSchemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    Q_INVOKABLE void open(const QUrl &url) { opened.append(url); }

    QList<QUrl> opened;

private:
    static constexpr const char *kSchemes[] = {"http", "https", "mailto", "file", "ftp", "javascript", "smb"};
};

// The user's data folder pointed at a private folder, holding the program's data folder.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        if (const char *old = std::getenv("XDG_DATA_HOME"))
            m_oldDataHome = old;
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
    std::string MakeFile(const std::string &relative)
    {
        const std::string path = dir.file(relative);
        WriteFileBytes(path, "<html></html>");
        return path;
    }

    TempDir dir;

private:
    std::optional<std::string> m_oldDataHome;
};

} // namespace

TEST_F(ShellTest, OnlyWebMailAndOwnDocumentsAreOpened)
{
    const std::string survey = MakeFile("tavlo/Surveys/2024.htm");
    const std::string notes = MakeFile("tavlo/Surveys/notes.TXT");
    const std::string script = MakeFile("tavlo/Surveys/run.sh");
    const std::string outside = MakeFile("elsewhere/page.htm");
    fs::create_symlink(outside, dir.path() / "tavlo" / "Surveys" / "link.htm");

    struct Case {
        std::string target;
        bool allowed;
    };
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
    UrlRecorder recorder;
    OpenWithShell("https://example.com/terms");
    OpenWithShell("javascript:alert(1)");
    OpenWithShell("/etc/passwd");
    OpenURLInBrowser(survey);
    OpenURLInBrowser("file:///etc/passwd");
    ASSERT_EQ(recorder.opened.size(), 2);
    EXPECT_EQ(recorder.opened[0], QUrl("https://example.com/terms"));
    EXPECT_EQ(recorder.opened[1], QUrl::fromLocalFile(QString::fromStdString(survey)));
}

TEST_F(ShellTest, HelpOpensItsPageBesideTheProgram)
{
    const fs::path helpFolder = fs::path(GetModuleDirectory()) / "help";
    const bool madeFolder = fs::create_directories(helpFolder);
    const fs::path page = helpFolder / "tavlo-shell-test.htm";
    WriteFileBytes(page.string(), "<html></html>");

    UrlRecorder recorder;
    FakePrompter prompter;
    ShowHelp("tavlo-shell-test.htm");
    ShowHelp("no-such-topic.htm");
    ShowHelp("../../etc/passwd");

    fs::remove(page);
    if (madeFolder)
        fs::remove(helpFolder);

    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened[0], QUrl::fromLocalFile(QString::fromStdString(fs::canonical(helpFolder.parent_path()).string() + "/help/tavlo-shell-test.htm")));
    ASSERT_EQ(prompter.calls.size(), 2u);
    for (const FakePrompter::Call &call : prompter.calls) {
        EXPECT_EQ(call.caption, u"Error");
        EXPECT_EQ(call.text, u"Unable to load the help system");
    }
}

#include "shell_test.moc"
