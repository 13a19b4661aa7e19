/*
 * Locates the browser engine's helper executable and checks it before the windows that need it
 * open. BrowserHelperPath picks the environment override or one of two folders, and
 * CheckDhtmlEditor throws with install advice when that file is missing or cannot be executed.
 */
#include "app/startup/component_check.h"


#include <unistd.h>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QtGlobal>

#include "foundation/exceptions.h"
#include "foundation/sys_utils.h"
#include "platform/qt/qt_strings.h"

namespace {

const char *const kHelperName = "QtWebEngineProcess";
const char *const kReadinessText =
    "Your system is not ready for the questionnaire windows!\r\n\r\n"
    "Please install the package libqt6webenginecore6-bin (as root: apt-get install "
    "libqt6webenginecore6-bin) then try to load TAVLO again.";

}  // namespace

std::string BrowserHelperPath()
{
    const QString fromEnvironment = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (!fromEnvironment.isEmpty())
        return Utf8FromQString(fromEnvironment);
    const std::string qtFolder =
        Utf8FromQString(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath)) + "/" + kHelperName;
    const std::string programFolder = Utf8FromQString(QCoreApplication::applicationDirPath()) + "/" + kHelperName;
    // The program's folder is used only when Qt's folder lacks the helper and the program's folder
    // has it; otherwise Qt's path is returned even if absent, so the check names that path.
    if (!IsRegularFile(qtFolder) && IsRegularFile(programFolder))
        return programFolder;
    return qtFolder;
}

void CheckDhtmlEditor(const std::string &helperPath)
{
    if (!IsRegularFile(helperPath))
        throw Exception("Could not find " + helperPath + "\r\n\r\n" + kReadinessText);
    // X_OK tests execute permission for this process; a file that is present but not executable
    // gives the "Could not load" text.
    if (access(helperPath.c_str(), X_OK) != 0)
        throw Exception("Could not load " + helperPath + "\r\n\r\n" + kReadinessText);
}
