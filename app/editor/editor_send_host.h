#pragma once
// The questionnaire editor window as the Send command's host: its document, boxes, status bar,
// pages and actions, the main window's settings, the message boxes and the location dialog.
// The editor makes one, with a TSendAction over it, and calls the action from its handlers
// (aSendSurveyExecute, btnStopClick, aAddressBookExecute, aCheckNamesExecute).

#include <functional>
#include <memory>

#include "engine/invitations/send_action.h"

class ProgressBarDisplay;
class TfrmSurveyEditor;

class TEditorSendHost : public ISendHost {
public:
    // `serviceSettings` gives the web-service settings of the signed-in account (the main
    // window's ServiceSettings); `mail` is the editor's mail session for the mail-client
    // transports (null when none was set up).
    TEditorSendHost(TfrmSurveyEditor &editor, std::function<TavloSvcSettings()> serviceSettings,
                    MailSession *mail = nullptr);
    ~TEditorSendHost() override;

    void SetMail(MailSession *mail) { m_mail = mail; }

    TZqSurvey4 &Survey() override;
    bool ResendMode() const override;
    void SaveSurvey() override;
    const TMainSettings &MainSettings() const override;
    std::string TemplatesFolder() const override;
    TavloSvcSettings ServiceSettings() const override;
    std::u16string AddressText() const override;
    void SetAddressText(const std::u16string &text) override;
    std::u16string SubjectText() const override;
    TdmMain *DataModule() override;
    MailSession *Mail() override { return m_mail; }
    void ShowError(const std::string &message) override;
    void ShowInformation(const std::string &message) override;
    bool AskYesNo(const std::string &message, bool defaultYes, const std::string &caption) override;
    void ShowPage(TEditorPage page) override;
    void SetBusyCursor(bool busy) override;
    void SetSendEnabled(bool enabled) override;
    void ShowProgress(bool visible) override;
    IProgressDisplay *Progress() override;
    void SetStatusText(const std::string &text) override;
    void ProcessEvents() override;
    void ShowLocation(const std::string &address) override;
    void CloseEditor() override;

    // Replaces the location dialog (tests).
    std::function<void(const std::string &)> showLocation;

private:
    TfrmSurveyEditor &m_editor;
    std::function<TavloSvcSettings()> m_serviceSettings;
    MailSession *m_mail;
    std::unique_ptr<ProgressBarDisplay> m_progress;
    bool m_busy = false;
};
