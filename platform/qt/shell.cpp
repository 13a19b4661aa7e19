#include "platform/qt/shell.h"

#include "foundation/sys_utils.h"
#include "platform/qt/message_boxes.h"
#include "platform/qt/qt_strings.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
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
            return QUrl::fromLocalFile(QStringFromUtf8(file.string()));
    return QUrl();
}

// An opener that ran this long showed the page; how it ends later (a browser the user closed)
// says nothing about the opening.
constexpr qint64 kOpenerVerdictMs = 20000;

// What the user reads when no program could show the page: where the page is, to open by hand.
void ReportNotOpened(const QUrl &url, const std::string &lead)
{
    const QString where = url.isLocalFile() ? url.toLocalFile() : url.toString();
    ShowError(lead + "No program could be started to open this page. You can open it yourself:\r\n\r\n" +
              Utf8FromQString(where));
}

// Hands the URL to the desktop's opener and watches how it ends, since the desktop reports
// nothing itself: the page could not be shown when the opener fails. `failed` runs at most once,
// from the event loop.
void OpenOnDesktop(const QUrl &url, const std::function<void()> &failed)
{
    const QString opener = QStandardPaths::findExecutable("xdg-open");
    if (opener.isEmpty()) {
        if (!QDesktopServices::openUrl(url))
            failed();
        return;
    }
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    // A browser started by the opener inherits these; nothing of it is read.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(process, &QProcess::finished, process,
                     [process, started, failed](int code, QProcess::ExitStatus status) {
                         if ((status != QProcess::NormalExit || code != 0) && started->elapsed() < kOpenerVerdictMs)
                             failed();
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        failed();
        process->deleteLater();
    });
    process->start();
}

void OpenAllowed(const std::string &target)
{
    const QUrl url = ShellTargetUrl(target);
    if (!url.isEmpty())
        OpenOnDesktop(url, [url] { ReportNotOpened(url, ""); });
}

} // namespace

QUrl ShellTargetUrl(const std::string &target)
{
    if (target.empty())
        return QUrl();
    if (target.front() == '/')
        return OwnDocumentUrl(target);
    const QUrl url(QStringFromUtf8(target));
    if (!url.isValid())
        return QUrl();
    const QString scheme = url.scheme().toLower();
    if ((scheme == "http" || scheme == "https") && !url.host().isEmpty())
        return url;
    if (scheme == "mailto" && !url.path().isEmpty())
        return url;
    if (scheme == "file" && url.isLocalFile())
        return OwnDocumentUrl(Utf8FromQString(url.toLocalFile()));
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
    if (path.empty()) {
        ShowError("Unable to load the help system");
        return;
    }
    const QUrl url = ShellTargetUrl(path);
    OpenOnDesktop(url, [url] { ReportNotOpened(url, "Unable to load the help system\r\n\r\n"); });
}
