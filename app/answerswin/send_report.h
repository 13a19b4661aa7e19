#pragma once
// The report e-mail window: the summary report in an HTML editor, To / Cc / Bcc boxes and a
// subject, sent as one message through the chosen mail transport. The edited report is kept
// beside the questionnaire ("erpt.htm") for the next time.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QColor>
#include <QDialog>
#include <QString>

#include "engine/settings/main_settings.h"
#include "engine/settings/smtp_settings.h"
#include "platform/mail_session.h"

class HtmlEditor;
class QAction;
class QComboBox;
class QFontComboBox;
class QLineEdit;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class SettingsStore;
class TEditRouting;
class THtmlFormatBar;
class TZqSurvey4;

struct TSendReportDeps {
    int mailTransport = mtMapi;         // the main window's MailTransport
    SmtpSettings smtp;                  // the server for transport 2
    MailSession *session = nullptr;     // transports 0 and 1; logged on when not active
    SettingsStore *settings = nullptr;  // window placement; may be null
    // Asks which box the invitation's recipients go into: 1 To, 2 Cc, 3 Bcc, 0 none.
    // Default: the Recipients dialog.
    std::function<int(QWidget *parent)> askAddRecipients;
    std::function<void(const std::string &)> showHelp;  // default ShowHelp
    std::function<void()> showAbout;                     // the About box; About is disabled without it
    // Picks a colour starting at the given one; an invalid colour means cancelled.
    // Default: the colour dialog.
    std::function<QColor(QWidget *parent, const QColor &current)> chooseColor;
    // Edits the background picture's file name; false when cancelled. Default: the Background
    // Picture dialog.
    std::function<bool(QWidget *parent, QString &fileName)> askBackgroundPicture;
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
    void aBackgroundPictureExecute();
    void aBackgroundColorExecute();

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
    QAction *aClose = nullptr;
    QAction *aUndo = nullptr;
    QAction *aRedo = nullptr;
    QAction *aCut = nullptr;
    QAction *aCopy = nullptr;
    QAction *aPaste = nullptr;
    QAction *aSelectAll = nullptr;
    QAction *aFind = nullptr;
    QAction *aFont = nullptr;
    QAction *aInsertPicture = nullptr;  // hidden
    QAction *aBackgroundPicture = nullptr;  // hidden
    QAction *aBackgroundColor = nullptr;
    QAction *aHelp = nullptr;
    QAction *aAbout = nullptr;
    QMenuBar *EmailMenu = nullptr;
    // The formatting bar: font name and size boxes, font colour and the editor's commands.
    THtmlFormatBar *FormatBar = nullptr;

    // Escape comes here; the window closes as the Close command closes it.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void SetupMapi();
    void SetupActions(class QToolBar *send);
    void SetupEditActions();
    void SetupMenu();
    void UpdateEditActions();
    QWidget *RecipientRow(QPushButton *&button, QPlainTextEdit *&memo, const char *caption, int tag);
    // Runs a command (an error is shown) and brings the actions up to date after it.
    void RunHandler(const std::function<void()> &handler);
    void SendByMapi(const std::u16string &html);
    void SendBySmtp(const std::u16string &html);
    std::string MemoText(const QPlainTextEdit *memo) const;

    TSendReportDeps m_deps;
    std::unique_ptr<TEditRouting> m_editRouting;  // the Edit menu, by the focused control
    bool m_firstActivation = true;
    bool m_mapiReady = false;
    bool m_closing = false;
    bool m_inCloseEvent = false;  // closeEvent is handing over to the dialog's own reject
};

// Opens the report e-mail window modally the way the answers window does: nothing is shown for
// a MAPI transport whose session could not be set up.
void RunSendReport(const TSendReportDeps &deps, const std::string &reportFile, const std::string &editedFile,
                   TZqSurvey4 &survey, QWidget *parent = nullptr);
