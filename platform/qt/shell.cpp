#include "platform/qt/shell.h"

#include "foundation/sys_utils.h"
#include "platform/qt/message_boxes.h"

#include <QDesktopServices>
#include <QString>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Folders whose documents the program itself ships or writes.
std::vector<fs::path> OwnFolders()
{
    std::vector<fs::path> folders;
    const std::string programFolder = GetModuleDirectory();
    if (!programFolder.empty()) {
        folders.emplace_back(programFolder);
        folders.emplace_back(fs::path(programFolder) / ".." / "share" / "tavlo");
    }
    const std::string dataFolder = GetSpecialFolderPath(CSIDL_APPDATA);
    if (!dataFolder.empty())
        folders.emplace_back(fs::path(dataFolder) / "tavlo");
    std::vector<fs::path> canonical;
    for (const fs::path &folder : folders) {
        std::error_code ec;
        fs::path resolved = fs::canonical(folder, ec);
        if (!ec)
            canonical.push_back(resolved);
    }
    return canonical;
}

bool IsInside(const fs::path &file, const fs::path &folder)
{
    const auto mismatch = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    return mismatch.first == folder.end();
}

bool IsDocumentExtension(const fs::path &file)
{
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".htm" || ext == ".html" || ext == ".txt";
}

// Resolves links first, so a link inside an own folder cannot point the desktop elsewhere.
QUrl OwnDocumentUrl(const std::string &path)
{
    std::error_code ec;
    const fs::path file = fs::canonical(path, ec);
    if (ec || !fs::is_regular_file(file, ec) || !IsDocumentExtension(file))
        return QUrl();
    for (const fs::path &folder : OwnFolders())
        if (IsInside(file, folder))
            return QUrl::fromLocalFile(QString::fromStdString(file.string()));
    return QUrl();
}

void OpenAllowed(const std::string &target)
{
    const QUrl url = ShellTargetUrl(target);
    if (!url.isEmpty())
        QDesktopServices::openUrl(url);
}

} // namespace

QUrl ShellTargetUrl(const std::string &target)
{
    if (target.empty())
        return QUrl();
    if (target.front() == '/')
        return OwnDocumentUrl(target);
    const QUrl url(QString::fromUtf8(target.data(), static_cast<qsizetype>(target.size())));
    if (!url.isValid())
        return QUrl();
    const QString scheme = url.scheme().toLower();
    if ((scheme == "http" || scheme == "https") && !url.host().isEmpty())
        return url;
    if (scheme == "mailto" && !url.path().isEmpty())
        return url;
    if (scheme == "file" && url.isLocalFile())
        return OwnDocumentUrl(url.toLocalFile().toStdString());
    return QUrl();
}

void OpenWithShell(const std::string &target)
{
    OpenAllowed(target);
}

void OpenURLInBrowser(const std::string &address)
{
    OpenAllowed(address);
}

std::string HelpPagePath(const std::string &topic)
{
    const std::string page = topic.empty() ? std::string("Introduction.htm") : topic;
    const std::string programFolder = GetModuleDirectory();
    // A topic is a page name, never a path that could lead out of the help folder.
    if (programFolder.empty() || page.find('/') != std::string::npos)
        return std::string();
    const std::string path = ProgramFilePath(programFolder, "help/" + page);
    return ShellTargetUrl(path).isEmpty() ? std::string() : path;
}

void ShowHelp(const std::string &topic)
{
    const std::string path = HelpPagePath(topic);
    if (path.empty() || !QDesktopServices::openUrl(ShellTargetUrl(path)))
        ShowError("Unable to load the help system");
}
