#pragma once
// The program's own window factory: the questionnaire editor, the answers window with its report
// e-mail, and the getting-started wizard, all over the running main window, data module and
// mail session.

#include <memory>
#include <string>

#include "app/mainwindow/window_factory.h"

class MailSession;
class SettingsStore;
class TdmMain;
class TfrmMain;
struct MailSessionConfig;

// Where the program's mail session keeps its address book and folders below `dataHome`
// ($XDG_DATA_HOME when empty), sending as `fromAddress`.
MailSessionConfig ProgramMailSessionConfig(const std::string &fromAddress,
                                           const std::string &dataHome = std::string());

class TProgramWindows : public TWindowFactory {
public:
    // `settings` keeps the windows' placement and options; not owned.
    explicit TProgramWindows(SettingsStore &settings);

    // The main window exists only after the factory was handed to it: until Attach, no window
    // can be made. `dm` and `mail` (the mail-client transports' session) may be null.
    void Attach(TfrmMain *main, TdmMain *dm, MailSession *mail);

    ISurveyEditorWindow *CreateSurveyEditor() override;
    IResultsViewerWindow *CreateResultsViewer() override;
    bool HasGettingStarted() const override { return true; }
    TGettingStartedResult RunGettingStarted(const std::string &baseName,
                                            const std::string &surveysFolder) override;

private:
    SettingsStore &m_settings;
    TfrmMain *m_main = nullptr;
    TdmMain *m_dataModule = nullptr;
    MailSession *m_mail = nullptr;
};
