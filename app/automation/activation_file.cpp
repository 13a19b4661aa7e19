/*
 * Builds, writes and removes the bus activation file that lets the session bus start the program
 * with "-automation". ActivationFilePath places the file under the given data folder, or under
 * Qt's writable generic data location when none is given. ActivationFileText builds the file's
 * text with the program path shell-quoted. RegisterAutomationServer joins the two and writes the
 * file atomically. Every failure surfaces as EActivationFileError.
 */
#include "app/automation/activation_file.h"

#include "app/automation/tavlo_auto.h"
#include "platform/qt/qt_strings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

QString DataHome(const std::string &dataHome)
{
    // An empty dataHome falls back to Qt's standard writable data folder.
    if (!dataHome.empty())
        return QStringFromUtf8(dataHome);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// The bus reads Exec like a shell line; single quotes keep blanks and specials literal.
std::string QuoteForExec(const std::string &path)
{
    std::string quoted = "'";
    // Each embedded quote closes the quoting, adds an escaped quote and reopens, so /opt/a'b
    // becomes '/opt/a'\''b'.
    for (char c : path) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

}  // namespace

std::string ActivationFilePath(const std::string &dataHome)
{
    const QString folder = DataHome(dataHome) + "/dbus-1/services";
    return Utf8FromQString(folder + "/" + kAutomationServiceName + ".service");
}

std::string ActivationFileText(const std::string &programPath)
{
    // A line break in the path would end the Exec line and let the rest pose as new keys.
    if (programPath.empty() || programPath.find_first_of("\r\n") != std::string::npos)
        throw EActivationFileError("The program path \"" + programPath + "\" cannot be registered.");
    // For /usr/bin/tavlo this gives "[D-BUS Service]\nName=<service name>\nExec='/usr/bin/tavlo'
    // -automation\n".
    return std::string("[D-BUS Service]\n") + "Name=" + kAutomationServiceName + "\n" +
           "Exec=" + QuoteForExec(programPath) + " -automation\n";
}

void RegisterAutomationServer(const std::string &programPath, const std::string &dataHome)
{
    const std::string text = ActivationFileText(programPath);
    const QString path = QStringFromUtf8(ActivationFilePath(dataHome));
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folders already exist, so a re-registration does not fail
    // here.
    if (!QDir().mkpath(folder))
        throw EActivationFileError("Could not create " + Utf8FromQString(folder));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
    // short write leaves any earlier file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
        !file.commit())
        throw EActivationFileError("Could not write " + Utf8FromQString(path) + ": " +
                                   Utf8FromQString(file.errorString()));
}

void UnregisterAutomationServer(const std::string &dataHome)
{
    QFile file(QStringFromUtf8(ActivationFilePath(dataHome)));
    // A file that is not there counts as already removed; only a failing remove throws.
    if (file.exists() && !file.remove())
        throw EActivationFileError("Could not remove " + Utf8FromQString(file.fileName()) + ": " +
                                   Utf8FromQString(file.errorString()));
}
