// `cmake --install` lays the program out as a desktop program under any prefix: the program, its
// data files where the installed program looks for them, a valid menu entry with its icon, and the
// bus activation file the program itself would write.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <QProcess>

#include "app/automation/activation_file.h"
#include "engine/mailclient/outlook_addin.h"
#include "engine/settings/main_settings.h"
#include "foundation/sys_utils.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct CommandRun {
    int exitCode = -1;
    std::string output;
};

CommandRun RunCommand(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Output and error output are merged into one channel so a failure message shows both.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    CommandRun run;
    // A process that does not finish within 120 seconds, or that crashes, leaves exitCode at -1
    // and output empty.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output = process.readAll().toStdString();
    return run;
}

// One installation into `prefix`; false (with the tool's output in the failure) when it failed.
bool Install(const fs::path &prefix)
{
    // Installs the build directory with cmake --install under the given prefix; EXPECT rather than
    // ASSERT records the failure with the tool's output, and the returned bool lets the caller
    // stop.
    const CommandRun run = RunCommand(TAVLO_CMAKE_COMMAND, {"--install", TAVLO_BUILD_DIR, "--prefix",
                                                     QString::fromStdString(prefix.string())});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.exitCode == 0;
}

class InstallTest : public ::testing::Test {
protected:
    // Each test gets the Qt application first and then a fresh temporary root for its prefixes.
    QCoreApplication &app = TestApplication();
    TempDir root;
};

TEST_F(InstallTest, PutsTheProgramAndItsFilesInTheUsualPlaces)
{
    const fs::path prefix = root.path() / "usr";
    ASSERT_TRUE(Install(prefix));

    // Each installed file must exist as a regular file under the prefix; the program must also be
    // executable by its owner.
    for (const char *file : {"bin/tavlo", "lib/tavlo/libtavloOutlookAddIn.so",
                             "share/tavlo/Templates/QuestionRendering.xslt",
                             "share/tavlo/Templates/defaultinvite.html", "share/tavlo/help/Introduction.htm",
                             "share/tavlo/license.txt", "share/icons/hicolor/scalable/apps/tavlo.svg",
                             "share/icons/hicolor/48x48/apps/tavlo.png", "share/applications/tavlo.desktop",
                             "share/dbus-1/services/net.talquist.tavlo.service"})
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    EXPECT_NE(fs::status(prefix / "bin/tavlo").permissions() & fs::perms::owner_exec, fs::perms::none);

    // What the installed program, finding itself in bin/, computes for its files.
    const std::string programFolder = (prefix / "bin").string() + "/";
    // TemplatesFolderFor and ProgramFilePath map a program folder ending in bin/ to share/tavlo
    // beside it; the add-in library goes to lib/tavlo instead, given as the third argument.
    EXPECT_EQ(TemplatesFolderFor(programFolder), (prefix / "share/tavlo/Templates").string());
    EXPECT_EQ(ProgramFilePath(programFolder, "help/createqa.htm"), (prefix / "share/tavlo/help/createqa.htm").string());
    EXPECT_EQ(ProgramFilePath(programFolder, "license.txt"), (prefix / "share/tavlo/license.txt").string());
    EXPECT_EQ(ProgramFilePath(programFolder, kOutlookAddInLibrary, "lib/tavlo"),
              (prefix / "lib/tavlo" / kOutlookAddInLibrary).string());

    const std::string entry = ReadText(prefix / "share/applications/tavlo.desktop");
    // The menu entry's Exec line quotes the installed program's full path, and Icon gives the icon
    // by name rather than by path.
    EXPECT_NE(entry.find("\nExec=\"" + (prefix / "bin/tavlo").string() + "\"\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=tavlo\n"), std::string::npos) << entry;
}

TEST_F(InstallTest, MenuEntryAndBusFileNameTheInstalledProgramWhateverThePrefix)
{
    // A prefix with a blank and the characters both files must escape.
    for (const char *name : {"usr", "my apps/$HOME \"q\" 100%"}) {
        // Each prefix is installed into separately, so the second pass checks files written for a
        // path with blanks, $, quotes and %.
        const fs::path prefix = root.path() / name;
        ASSERT_TRUE(Install(prefix)) << name;

        // desktop-file-validate must exit with 0 and print nothing, so warnings fail the test as
        // well as errors.
        const CommandRun validate = RunCommand("desktop-file-validate",
                                        {QString::fromStdString((prefix / "share/applications/tavlo.desktop").string())});
        EXPECT_EQ(validate.exitCode, 0) << name << "\n" << validate.output;
        EXPECT_EQ(validate.output, "") << name;

        // The bus service file must be byte for byte what ActivationFileText gives for the
        // installed program's path.
        EXPECT_EQ(ReadText(prefix / "share/dbus-1/services/net.talquist.tavlo.service"),
                  ActivationFileText((prefix / "bin/tavlo").string()))
            << name;
    }
    // For the odd prefix the file holds \\$HOME and \\"q\\" with doubled backslashes and 100%%
    // with a doubled percent sign inside the quoted path; the blank needs nothing.
    const std::string odd = ReadText(root.path() / "my apps/$HOME \"q\" 100%/share/applications/tavlo.desktop");
    EXPECT_NE(odd.find("\nExec=\"" + root.path().string() + "/my apps/\\\\$HOME \\\\\"q\\\\\" 100%%/bin/tavlo\"\n"),
              std::string::npos)
        << odd;
}

} // namespace
