/*
 * Builds the program's windows over the main window, data module and mail session handed in by
 * Attach, and derives the mail session's file locations. Each window method returns an empty
 * answer (null or a default result) until Attach has given a main window, so calls made before
 * that, or after Attach(nullptr, ...), make nothing. The results viewer gets a report-mail action
 * that opens the send-report flow with the current mail settings.
 */
#include "app/startup/program_windows.h"

#include <QApplication>
#include <QStandardPaths>
#include <QWidget>

#include "app/answerswin/results_viewer.h"
#include "app/answerswin/send_report.h"
#include "app/dialogs/about.h"
#include "app/editor/editor_window.h"
#include "app/mainwindow/main_window.h"
#include "app/wizard/getting_started.h"
#include "platform/mail_session.h"
#include "platform/qt/qt_strings.h"

MailSessionConfig ProgramMailSessionConfig(const std::string &fromAddress, const std::string &dataHome)
{
    std::string base = dataHome;
    // An empty dataHome falls back to Qt's generic data folder; for example "/home/u/.local/share"
    // gives "/home/u/.local/share/tavlo/addressbook.vcf" and ".../tavlo/Mail".
    if (base.empty())
        base = Utf8FromQString(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    MailSessionConfig config;
    config.addressBookFile = base + "/tavlo/addressbook.vcf";
    config.mailFolder = base + "/tavlo/Mail";
    config.fromAddress = fromAddress;
    return config;
}

TProgramWindows::TProgramWindows(SettingsStore &settings) : m_settings(settings) {}

void TProgramWindows::Attach(TfrmMain *main, TdmMain *dm, MailSession *mail)
{
    m_main = main;
    m_dataModule = dm;
    m_mail = mail;
}

ISurveyEditorWindow *TProgramWindows::CreateSurveyEditor()
{
    if (!m_main)
        return nullptr;
    return CreateSurveyEditorWindow(*m_main, m_dataModule, &m_settings, m_mail);
}

IResultsViewerWindow *TProgramWindows::CreateResultsViewer()
{
    if (!m_main)
        return nullptr;
    // The pointers are copied into the action by value, so a later Attach does not change an
    // action already handed to a viewer.
    TfrmMain *main = m_main;
    MailSession *mail = m_mail;
    SettingsStore *settings = &m_settings;
    TRunReportMail reportMail = [main, mail, settings](const std::string &reportFile,
                                                          const std::string &editedFile, TZqSurvey4 &survey) {
        TSendReportDeps deps;
        // Read when the report is sent: the transport may have changed in Options since.
        deps.mailTransport = main->Settings.MailTransport;
        deps.smtp = main->Settings.Smtp;
        deps.session = mail;
        deps.settings = settings;
        // The account's names and address are read each time About opens, not when the action is
        // made.
        deps.showAbout = [main] {
            const AccountSettings &account = main->Settings.Account;
            TfrmAbout about(account.FirstName, account.LastName, account.Email, QApplication::activeWindow());
            about.exec();
        };
        RunSendReport(deps, reportFile, editedFile, survey, QApplication::activeWindow());
    };
    return CreateResultsViewerWindow(*m_main, m_dataModule, m_settings, std::move(reportMail));
}

TGettingStartedResult TProgramWindows::RunGettingStarted(const std::string &baseName,
                                                         const std::string &surveysFolder)
{
    if (!m_main)
        return {};
    // The templates folder and mail transport are read from the main window at each run.
    return RunGettingStartedWizard(m_main, baseName, surveysFolder, m_main->TemplatesFolder,
                                   m_main->Settings.MailTransport);
}
