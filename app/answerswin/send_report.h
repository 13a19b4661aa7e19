#pragma once
// The report e-mail window: the summary report in an HTML editor, To / Cc / Bcc boxes and a
// subject, sent as one message through the chosen mail transport. The edited report is kept
// beside the questionnaire ("erpt.htm") for the next time.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

#include "platform/mail_session.h"

class HtmlEditor;
class QAction;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class SettingsStore;
class TdmMain;
class TZqSurvey4;

struct TSendReportDeps {
    int mailTransport = 1;              // the main window's MailTransport
    TdmMain *dataModule = nullptr;      // SMTP (transport 2)
    MailSession *session = nullptr;     // transports 0 and 1; logged on when not active
    SettingsStore *settings = nullptr;  // window placement; may be null
    // Asks which box the invitation's recipients go into: 1 To, 2 Cc, 3 Bcc, 0 none.
    // Default: the Recipients dialog.
    std::function<int(QWidget *parent)> askAddRecipients;
    std::function<void(const std::string &)> showHelp;  // default ShowHelp
};

class TfrmSendReport : public QDialog {
    Q_OBJECT

public:
    explicit TfrmSendReport(TSendReportDeps deps, QWidget *parent = nullptr);
    ~TfrmSendReport() override;

    std::string RptFileName;
    std::string ErptFileName;
    TZqSurvey4 *Survey = nullptr;  // borrowed
    bool MapiReady() const { return m_mapiReady; }

    // Loads the edited report when there is one, else the generated one.
    void LoadReport();
    // The subject and the recipients offer; runs once.
    void FormActivate();
    void UpdateActions();
    void aSaveExecute();
    void aRevertToOriginalExecute();
    void aAddressBookExecute(int recipientType);
    void aSendExecute();
    void FillRecipientTable();
    void ShowRecipientTable();

    MailRecipientTable RecipientTable;

    HtmlEditor *profEditor = nullptr;
    QPlainTextEdit *memToList = nullptr;
    QPlainTextEdit *memCCList = nullptr;
    QPlainTextEdit *memBCCList = nullptr;
    QLineEdit *eSubject = nullptr;
    QPushButton *btnTo = nullptr;
    QPushButton *btnCC = nullptr;
    QPushButton *btnBCC = nullptr;
    QAction *aSend = nullptr;
    QAction *aSave = nullptr;
    QAction *aRevertToOriginal = nullptr;
    QAction *aAddressBook = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void SetupMapi();
    void SetupActions(class QToolBar *send, class QToolBar *format);
    QWidget *RecipientRow(QPushButton *&button, QPlainTextEdit *&memo, const char *caption, int tag);
    void FitRecipientMemo(QPlainTextEdit *memo);
    void RunHandler(const std::function<void()> &handler);
    void SendByMapi(const std::u16string &html);
    void SendBySmtp(const std::u16string &html);
    std::string MemoText(const QPlainTextEdit *memo) const;

    TSendReportDeps m_deps;
    bool m_firstActivation = true;
    bool m_mapiReady = false;
    bool m_closing = false;
    std::vector<QAction *> m_formatActions;  // enabled and checked as the editor reports
};

// Opens the report e-mail window modally the way the answers window does: nothing is shown for
// a MAPI transport whose session could not be set up.
void RunSendReport(const TSendReportDeps &deps, const std::string &reportFile, const std::string &editedFile,
                   TZqSurvey4 &survey, QWidget *parent = nullptr);
