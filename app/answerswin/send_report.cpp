/*
 * Edits the summary report's HTML and mails it to To, Cc and Bcc recipients, through SMTP or
 * through the mail session (MAPI). RunSendReport builds the window, sets the original and edited
 * report file names and the document, loads the report and runs the window modally. On the first
 * show, FormActivate fills the subject and offers the recipients saved in an .adr file. Send saves
 * the edit, checks or gathers the recipients, rereads the saved file and hands it to the chosen
 * transport. Each command goes through RunHandler, which shows any error and then brings the
 * enabled states up to date. Closing asks whether to save a modified report and stores the window
 * placement.
 */
#include "app/answerswin/send_report.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/answerswin/report_dialogs.h"
#include "app/dialogs/dialog_helpers.h"
#include "engine/htmlfiles/editor_html_files.h"
#include "engine/mail/mail_addresses.h"
#include "engine/mail/mail_transport.h"
#include "engine/questionnaires/local_files.h"
#include "engine/service/data_module.h"
#include "engine/settings/main_settings.h"
#include "engine/mail/report_mail.h"
#include "foundation/failure_text.h"
#include "platform/smtp_client.h"
#include "app/sending/edit_routing.h"
#include "app/sending/html_format_bar.h"
#include "app/sending/mail_session_logon.h"
#include "app/sending/recipient_box.h"
#include "platform/qt/form_position.h"
#include "platform/qt/message_boxes.h"
#include "platform/qt/qt_strings.h"
#include "platform/qt/shell.h"
#include "foundation/utf8.h"
#include "platform/qt/html_editor.h"
#include "platform/settings.h"
#include "questionnaire/survey.h"

namespace {

// Object names and captions for the formatting bar's boxes and buttons, handed to THtmlFormatBar
// in the constructor.
const THtmlFormatBarParts kFormatParts = {
    "Formatting",
    nullptr,
    {"cbFontName", nullptr},
    {"cbFontSize", nullptr},
    {"aFontColor", "Font Color"},
    {{{"aBold", "Bold"},
      {"aItalics", "Italics"},
      {"aUnderline", "Underline"},
      {"aAlignLeft", "Align Left"},
      {"aAlignCenter", "Center"},
      {"aAlignRight", "Align Right"},
      {"aBullets", "Bullets"},
      {"aNumbering", "Numbering"},
      {"aDecreaseIndent", "Decrease Indent"},
      {"aIncreaseIndent", "Increase Indent"},
      {"aHorizontalLine", "Horizontal Line"},
      {"aHyperlink", "Hyperlink..."}}},
};

using EditorDocument = HtmlEditorDocument<IEditorHtmlDocument>;

// An empty path counts as missing, and the error_code turns a filesystem error into "not there"
// instead of an exception; LoadReport relies on this to fall back to the original report.
bool FileExists(const std::string &path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

// Reads the whole file in binary mode, so line ends are not translated. It throws EFileError when
// the file cannot be opened, and the callers' RunHandler or RunShowingError shows that error.
std::string ReadFileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EFileError("Cannot open file \"" + path + "\".");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Unset callbacks get their defaults first, because later code calls askAddRecipients,
// chooseColor, askBackgroundPicture and showHelp without checking them; showAbout has no default,
// so About is disabled instead.
TfrmSendReport::TfrmSendReport(TSendReportDeps deps, QWidget *parent) : QDialog(parent), m_deps(std::move(deps))
{
    if (!m_deps.askAddRecipients)
        m_deps.askAddRecipients = AskAddRecipientsDialog;
    if (!m_deps.showHelp)
        m_deps.showHelp = [](const std::string &topic) { ShowHelp(topic); };
    if (!m_deps.chooseColor)
        m_deps.chooseColor = [](QWidget *parent, const QColor &current) {
            // With no valid current colour, for example when no background has been set yet, the
            // dialog starts on white.
            return QColorDialog::getColor(current.isValid() ? current : QColor(Qt::white), parent);
        };
    if (!m_deps.askBackgroundPicture)
        m_deps.askBackgroundPicture = AskBackgroundPictureDialog;
    setObjectName("frmSendReport");
    setWindowTitle("Summary Report Email");
    setWindowFlag(Qt::WindowMaximizeButtonHint);

    auto *layout = new QVBoxLayout(this);
    profEditor = new HtmlEditor;
    profEditor->setObjectName("profEditor");
    profEditor->setAccessibleName("Report Message");
    profEditor->SetBrOnEnter(true);
    auto *format = new THtmlFormatBar(*profEditor, kFormatParts);
    // Formatting commands also go through RunHandler, so their errors are shown and the actions
    // are refreshed afterwards.
    format->run = [this](const std::function<void()> &handler) { RunHandler(handler); };
    format->chooseColor = m_deps.chooseColor;
    FormatBar = format;
    auto *send = new QToolBar("Send");
    eSubject = new QLineEdit;
    eSubject->setObjectName("eSubject");
    // SetupActions must run before SetupMenu and before the rows below: it creates the actions the
    // menus list, and through SetupEditActions it creates aCut, aCopy and aPaste for the Send
    // toolbar.
    SetupActions(send);
    SetupMenu();
    layout->setMenuBar(EmailMenu);
    layout->addWidget(format);
    layout->addWidget(send);
    // Tags 0, 1 and 2 select the To, Cc and Bcc names and the address book well that each row's
    // button opens.
    layout->addWidget(RecipientRow(btnTo, memToList, "To&...", 0));
    layout->addWidget(RecipientRow(btnCC, memCCList, "&Cc...", 1));
    layout->addWidget(RecipientRow(btnBCC, memBCCList, "&Bcc...", 2));
    auto *subjectRow = new QHBoxLayout;
    auto *subjectLabel = new QLabel("Sub&ject:");
    subjectLabel->setBuddy(eSubject);
    subjectRow->addWidget(subjectLabel);
    subjectRow->addWidget(eSubject, 1);
    layout->addLayout(subjectRow);
    layout->addWidget(profEditor, 1);
    // The status line, as the program's other windows have it; its progress bar stays hidden.
    auto *status = new QStatusBar(this);
    status->setObjectName("sbMain");
    status->setAccessibleName("Status");
    status->setSizeGripEnabled(false);
    status->addWidget(new QLabel(" Ready", status), 1);
    auto *progress = new QProgressBar(status);
    progress->setObjectName("pbMain");
    status->addWidget(progress);
    progress->hide();
    layout->addWidget(status);

    // Editing the subject or changing the editor's display refreshes the actions, so the
    // formatting and edit states follow the text.
    connect(eSubject, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
    connect(profEditor, &HtmlEditor::DisplayChanged, this, [this] { UpdateActions(); });
    resize(720, 560);
    // The placement is restored only when a settings store is given; closeEvent saves it under the
    // same key.
    if (m_deps.settings)
        LoadFormPosition(*this, kReportWriterPlacement, kTavloSettingsKey, *m_deps.settings);
    // SetupMapi has to come before UpdateActions, because the Address Book action's enabled state
    // reads m_mapiReady.
    SetupMapi();
    UpdateActions();
    // The window opens on whom the report goes to, not on the first box of the formatting bar.
    memToList->setFocus();
}

TfrmSendReport::~TfrmSendReport()
{
    // The children go before this object does; no state refresh may reach them meanwhile.
    QObject::disconnect(qApp, nullptr, this, nullptr);
    QObject::disconnect(QApplication::clipboard(), nullptr, this, nullptr);
    profEditor->disconnect(this);
}

// Only transports that use the mail session log on. The lambda throws when no session is given and
// calls Logon only when the session is not already active. m_mapiReady takes LogOnMailSession's
// result and stays false for other transports.
void TfrmSendReport::SetupMapi()
{
    if (!SendsThroughMailSession(m_deps.mailTransport))
        return;
    m_mapiReady = LogOnMailSession([this] {
        if (!m_deps.session)
            throw Exception("No mail session is set up.");
        if (!m_deps.session->Active())
            m_deps.session->Logon();
    });
}

void TfrmSendReport::SetupActions(QToolBar *send)
{
    // Each action goes through RunHandler and is added to the window itself, so its shortcut works
    // even when the action sits only in a menu.
    auto make = [this](QAction *&action, const char *name, const char *caption, const std::function<void()> &fn) {
        action = new QAction(caption, this);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, [this, fn] { RunHandler(fn); });
        addAction(action);
    };
    make(aSend, "aSend", "&Send", [this] { aSendExecute(); });
    make(aSave, "aSave", "&Save", [this] { aSaveExecute(); });
    aSave->setShortcut(QKeySequence("Ctrl+S"));
    make(aRevertToOriginal, "aRevertToOriginal", "Revert to Original Report...",
         [this] { aRevertToOriginalExecute(); });
    // From the toolbar, the address book opens with the To well (0) preselected.
    make(aAddressBook, "aAddressBook", "Address Book", [this] { aAddressBookExecute(0); });
    make(aClose, "aClose", "&Close", [this] { close(); });
    make(aHelp, "aHelp", "Help on tavlo", [this] { m_deps.showHelp("sendreport.htm"); });
    aHelp->setShortcut(QKeySequence(Qt::Key_F1));
    make(aAbout, "aAbout", "&About", [this] {
        if (m_deps.showAbout)
            m_deps.showAbout();
    });
    aAbout->setEnabled(static_cast<bool>(m_deps.showAbout));
    make(aFind, "aFind", "&Find", [this] { profEditor->ShowFindDialog(); });
    aFind->setShortcut(QKeySequence(Qt::Key_F4));
    make(aFont, "aFont", "&Font", [this] { profEditor->ShowFontDialog(); });
    make(aInsertPicture, "aInsertPicture", "Insert Picture...", [this] {
        const QString file = ChoosePictureFile(this, "Insert Picture", QString(), kPictureFilter);
        if (!file.isEmpty())
            profEditor->InsertPicture(file);
    });
    // Insert Picture and Background Picture stay hidden, but they remain in the Format menu and
    // UpdateActions still sets their enabled state.
    aInsertPicture->setVisible(false);
    make(aBackgroundPicture, "aBackgroundPicture", "&Background Picture...", [this] { aBackgroundPictureExecute(); });
    aBackgroundPicture->setVisible(false);
    make(aBackgroundColor, "aBackgroundColor", "Background Color", [this] { aBackgroundColorExecute(); });
    SetupEditActions();

    send->addAction(aSend);
    send->addAction(aCut);
    send->addAction(aCopy);
    send->addAction(aPaste);
    send->addAction(aAddressBook);
}

// Each Cmd holds a reference to a member pointer, so the loop assigns aUndo through aSelectAll
// themselves. The command is copied into the lambda because the table goes away when this method
// returns. m_editRouting is built last, once all six actions exist.
void TfrmSendReport::SetupEditActions()
{
    struct Cmd {
        QAction *&action;
        const char *name;
        const char *caption;
        const char *shortcut;
        TEditCommand command;
    };
    const Cmd commands[] = {{aUndo, "aUndo", "&Undo", "Ctrl+Z", TEditCommand::Undo},
                            {aRedo, "aRedo", "&Redo", "Ctrl+Y", TEditCommand::Redo},
                            {aCut, "aCut", "Cu&t", "Ctrl+X", TEditCommand::Cut},
                            {aCopy, "aCopy", "&Copy", "Ctrl+C", TEditCommand::Copy},
                            {aPaste, "aPaste", "&Paste", "Ctrl+V", TEditCommand::Paste},
                            {aSelectAll, "aSelectAll", "Select &All", "Ctrl+A", TEditCommand::SelectAll}};
    for (const Cmd &c : commands) {
        c.action = new QAction(c.caption, this);
        c.action->setObjectName(c.name);
        c.action->setShortcut(QKeySequence(c.shortcut));
        const TEditCommand command = c.command;
        connect(c.action, &QAction::triggered, this,
                [this, command] { RunHandler([this, command] { m_editRouting->Run(command); }); });
        addAction(c.action);
    }
    m_editRouting = std::make_unique<TEditRouting>(
        *this, *profEditor, TEditActions{aUndo, aRedo, aCut, aCopy, aPaste, aSelectAll});
}

void TfrmSendReport::SetupMenu()
{
    EmailMenu = new QMenuBar(this);
    EmailMenu->setObjectName("EmailMenu");
    EmailMenu->setAccessibleName("Email Menu");
    QMenu *file = EmailMenu->addMenu("&File");
    file->addActions({aSave, aSend, aRevertToOriginal});
    file->addSeparator();
    file->addAction(aClose);
    QMenu *edit = EmailMenu->addMenu("&Edit");
    edit->addActions({aUndo, aRedo});
    edit->addSeparator();
    edit->addActions({aCut, aCopy, aPaste, aSelectAll});
    edit->addSeparator();
    edit->addAction(aFind);
    QMenu *format = EmailMenu->addMenu("F&ormat");
    format->addActions({aFont, aInsertPicture, aBackgroundPicture, aBackgroundColor});
    QMenu *help = EmailMenu->addMenu("&Help");
    help->addActions({aHelp, aAbout});
    NameMenusByTitle(EmailMenu);
}

// Builds one recipient row and returns its button and box through the reference parameters. The
// button passes type − 1, which is the tag again, so the Cc button (tag 1) opens the address book
// on well 1.
QWidget *TfrmSendReport::RecipientRow(QPushButton *&button, QPlainTextEdit *&memo, const char *caption, int tag)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    button = new QPushButton(caption);
    button->setObjectName(tag == 0 ? "btnTo" : tag == 1 ? "btnCC" : "btnBCC");
    memo = new QPlainTextEdit;
    memo->setObjectName(tag == 0 ? "memToList" : tag == 1 ? "memCCList" : "memBCCList");
    // The button beside the box opens the address book; it is no label a screen reader could
    // bind, so the box says which kind of recipient it holds.
    memo->setAccessibleName(tag == 0 ? "To" : tag == 1 ? "Cc" : "Bcc");
    // Addresses, not a document: Tab goes on to the next box.
    memo->setTabChangesFocus(true);
    layout->addWidget(button, 0, Qt::AlignTop);
    layout->addWidget(memo, 1);
    KeepRecipientBoxFitted(*memo);
    const int type = tag + 1;
    connect(button, &QPushButton::clicked, this, [this, type] { RunHandler([this, type] { aAddressBookExecute(type - 1); }); });
    return row;
}

// The refresh runs even after the handler failed, so the enabled states never lag behind a
// half-done command.
void TfrmSendReport::RunHandler(const std::function<void()> &handler)
{
    RunShowingError(handler);
    UpdateActions();
}

// Recipient buttons work only when sending through the mail session, and Address Book also needs a
// successful logon. With SMTP the boxes are typed into by hand. The formatting actions follow
// whether the editor is read-only.
void TfrmSendReport::UpdateActions()
{
    const bool mapi = SendsThroughMailSession(m_deps.mailTransport);
    btnTo->setEnabled(mapi);
    btnCC->setEnabled(mapi);
    btnBCC->setEnabled(mapi);
    aAddressBook->setEnabled(mapi && m_mapiReady);
    FormatBar->UpdateStates(true);
    const bool editable = !profEditor->isReadOnly();
    for (QAction *a : {aFont, aInsertPicture, aBackgroundPicture, aBackgroundColor, FormatBar->fontColor})
        a->setEnabled(editable);
    UpdateEditActions();
}

void TfrmSendReport::UpdateEditActions()
{
    // This does nothing until SetupEditActions has created the routing.
    if (m_editRouting)
        m_editRouting->UpdateActions();
}

void TfrmSendReport::aBackgroundPictureExecute()
{
    // The picture starts as the current one and is changed only when the dialog returns true.
    QString file = profEditor->BackgroundPicture();
    if (m_deps.askBackgroundPicture(this, file))
        profEditor->SetBackgroundPicture(file);
}

void TfrmSendReport::aBackgroundColorExecute()
{
    const QColor color = m_deps.chooseColor(this, profEditor->BackgroundColor());
    // A cancelled QColorDialog returns an invalid colour, which leaves the background as it was.
    if (color.isValid())
        profEditor->SetBackgroundColor(color);
}

std::string TfrmSendReport::MemoText(const QPlainTextEdit *memo) const
{
    return Utf8FromQString(memo->toPlainText());
}

// The edited report wins when it exists; otherwise the original report is loaded.
void TfrmSendReport::LoadReport()
{
    EditorDocument doc(*profEditor);
    LoadEditorHtml(doc, FileExists(ErptFileName) ? ErptFileName : RptFileName);
}

void TfrmSendReport::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A zero-delay timer defers the first activation until the window is on screen, so the
    // recipients question appears over it; FormActivate's own flag keeps a second show from
    // repeating it.
    if (m_firstActivation)
        QTimer::singleShot(0, this, [this] { RunHandler([this] { FormActivate(); }); });
}

void TfrmSendReport::FormActivate()
{
    // Without a document nothing happens, and the flag stays set so a later activation can still
    // run.
    if (!m_firstActivation || Survey == nullptr)
        return;
    m_firstActivation = false;
    eSubject->setText(QStringFromUtf16(DecodeUTF8(ReportSubject(*Survey))));
    // The saved recipients sit beside the document under the same name, for example "x/poll.sv"
    // becomes "x/poll.adr". The flag is cleared before this check, so a missing file also ends the
    // first activation.
    const std::string adr = ChangeFileExt(Survey->FileName(), ".adr");
    if (!FileExists(adr))
        return;
    const int choice = m_deps.askAddRecipients(this);
    // Any answer other than To, Cc or Bcc leaves all three boxes empty.
    QPlainTextEdit *memo = choice == rrtTo ? memToList : choice == rrtCc ? memCCList : choice == rrtBcc ? memBCCList : nullptr;
    if (memo)
        memo->setPlainText(QStringFromUtf16(DecodeEditorHtmlFile(ReadFileBytes(adr))));
}

// Only the edited file is written; the original report stays as it is, which is what Revert falls
// back on.
void TfrmSendReport::aSaveExecute()
{
    EditorDocument doc(*profEditor);
    SaveEditorHtml(doc, ErptFileName);
}

void TfrmSendReport::aRevertToOriginalExecute()
{
    if (!AskYesNo("Are you sure you want to lose any changes and revert to the original report?", false, "Confirm"))
        return;
    // The error_code lets missing files pass silently; the edited report and its .adr are both
    // removed before the original is reloaded.
    std::error_code ec;
    std::filesystem::remove(ErptFileName, ec);
    std::filesystem::remove(ChangeFileExt(ErptFileName, ".adr"), ec);
    EditorDocument doc(*profEditor);
    LoadEditorHtml(doc, RptFileName);
}

void TfrmSendReport::FillRecipientTable()
{
    // The table is rebuilt from the three boxes' current text, so the address dialog and the MAPI
    // send see what the user last typed.
    RecipientTable.Clear();
    for (const TReportRecipient &r :
         BuildReportRecipients(MemoText(memToList), MemoText(memCCList), MemoText(memBCCList)))
        RecipientTable.Add(r.DisplayName, r.Type);
}

// Writes each kind's display names back into its box, each followed by "; ". For example, To rows
// "A" and "B" give "A; B; ".
void TfrmSendReport::ShowRecipientTable()
{
    const std::pair<QPlainTextEdit *, int> memos[] = {{memToList, rrtTo}, {memCCList, rrtCc}, {memBCCList, rrtBcc}};
    for (const auto &[memo, type] : memos) {
        std::u16string text;
        for (const MailRecipient &row : RecipientTable.Rows())
            if (row.recipientType == type)
                text += NormalizeRecipientDisplay(DecodeUTF8(row.displayName)) + u"; ";
        memo->setPlainText(QStringFromUtf16(text));
    }
}

// The before-dialog hook is installed only for this call. The Uninstall guard clears it on every
// exit, including an exception from the dialog. The boxes are replaced only when the dialog
// returns true.
void TfrmSendReport::aAddressBookExecute(int recipientType)
{
    if (!m_mapiReady || !m_deps.session)
        return;
    MailSession &session = *m_deps.session;
    // The report goes to three kinds of recipient; the clicked button says which one picks fill.
    session.SetBeforeAddressDialog([recipientType](AddressDialogSettings &settings) {
        settings.wellCaptions = {"To", "Cc", "Bcc"};
        settings.wellTypes = {rrtTo, rrtCc, rrtBcc};
        settings.defaultWell = std::clamp(recipientType, 0, 2);
    });
    struct Uninstall {
        MailSession &s;
        ~Uninstall() { s.SetBeforeAddressDialog({}); }
    } uninstall{session};
    RunShowingFailure({.whatFailed = "Could not load the MAPI address book. ",
                       .advice = "Your e-mail application may not support the MAPI address book"},
                      [&] {
                          FillRecipientTable();
                          if (session.AddressDialog(RecipientTable, "Select survey recipients"))
                              ShowRecipientTable();
                      });
}

void TfrmSendReport::aSendExecute()
{
    std::size_t count = 0;
    TReportAddresses addresses;
    // Without the mail session the boxes hold addresses as typed, checked here.
    const int transport = m_deps.mailTransport;
    // For SMTP and no-mail transports the typed addresses are checked, and a positive return count
    // stops the send before anything is saved. Otherwise the count comes from the recipient table
    // rebuilt from the boxes.
    const bool typedAddresses = SendsBySmtp(transport) || SendsNoMail(transport);
    if (!typedAddresses) {
        FillRecipientTable();
        count = static_cast<std::size_t>(RecipientTable.Count());
    } else {
        std::string messages;
        if (ValidateRecipientAddresses(MemoText(memToList), MemoText(memCCList), MemoText(memBCCList), addresses,
                                       messages) > 0) {
            ShowError(FailureText({.reasonBreak = TReasonBreak::SpaceLine}, messages));
            return;
        }
        count = addresses.Count();
    }
    // The edit is saved before the recipient count is checked, so it is kept even when the send
    // stops for lack of recipients.
    aSaveExecute();
    if (count == 0) {
        ShowError("You do not have any recipients for this report!");
        return;
    }
    // Rereading the file just saved means the mail carries exactly what is on disk as the edited
    // report.
    const std::u16string html = DecodeEditorHtmlFile(ReadFileBytes(ErptFileName));
    if (SendsBySmtp(transport))
        SendBySmtp(html);
    else
        SendByMapi(html);
}

// The addresses are parsed again from the boxes. The lease's pump processes events during the
// transfer, so the window keeps redrawing. Refused addresses are reported with the sent text. The
// window closes afterwards, even when the send failed and its error was shown.
void TfrmSendReport::SendBySmtp(const std::u16string &html)
{
    const TFailureWording failed{
        .preamble = TErrorPreamble::ErrorMessageReturned,
        .during = "trying to send using SMTP",
        .advice = "Your report may not have been sent.  You should check your e-mail settings\r\n"
                  "and confirm they are set correctly (Tools / Options / E-mail Options)."};
    RunShowingFailure(failed, [&] {
        TReportAddresses addresses;
        addresses.To = ParseRecipientMemo(MemoText(memToList));
        addresses.Cc = ParseRecipientMemo(MemoText(memCCList));
        addresses.Bcc = ParseRecipientMemo(MemoText(memBCCList));
        TransferLease lease;
        lease.pump = [] { QCoreApplication::processEvents(); };
        const std::vector<SmtpRefusal> refused =
            SendReportBySmtp(m_deps.smtp, lease, Utf8FromQString(eSubject->text()), html, addresses);
        ShowInformation(ReportSentText(addresses, refused));
    });
    close();
}

// The wait cursor is restored after RunShowingFailure returns, so it is cleared on failure too.
// MAPI errors are put to the user as yes/no questions defaulting to no. When neither list has
// names, no message is shown.
void TfrmSendReport::SendByMapi(const std::u16string &html)
{
    const TFailureWording failed{
        .preamble = TErrorPreamble::ErrorMessageReturned,
        .during = "trying to send using MAPI",
        .advice = "Your report may not have been sent.  You should consider using a different\r\n"
                  "e-mail notification method (Tools / Options / E-mail Options)."};
    bool abandoned = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    RunShowingFailure(failed, [&] {
        if (!m_deps.session || !m_mapiReady)
            throw Exception("No mail session is set up for this e-mail transport.");
        const TReportMapiResult result = SendReportByMapi(
            *m_deps.session, m_deps.mailTransport, Utf8FromQString(eSubject->text()), html, RecipientTable,
            [](const std::string &question) { return AskYesNo(question, false, "MAPI Error Reported"); });
        if (result.Abandoned) {
            abandoned = true;
            return;
        }
        if (!result.NotSent.empty()) {
            std::string names;
            for (const std::string &n : result.NotSent)
                names += n + "\r\n";
            ShowInformation("The report was not sent to the following people:\r\n\r\n" + names);
        } else if (!result.Sent.empty()) {
            ShowInformation(ReportSentText(result.Sent));
        }
    });
    QApplication::restoreOverrideCursor();
    // The user chose not to send after all: the window stays for another try.
    if (!abandoned)
        close();
}

void TfrmSendReport::reject()
{
    // The dialog's own reject only hides the window, skipping the save question and the
    // placement; closing goes through closeEvent, which ends in reject once more.
    if (m_inCloseEvent)
        QDialog::reject();
    else
        close();
}

// m_closing keeps the save question from being asked again when reject re-enters the close; a
// cancelled close clears it so the next attempt asks again. The placement is saved and flushed
// only once the close goes ahead.
void TfrmSendReport::closeEvent(QCloseEvent *event)
{
    if (!m_closing) {
        m_closing = true;
        bool keepOpen = false;
        RunShowingError([this, &keepOpen] {
            if (!profEditor->Modified())
                return;
            // Cancel (and Escape, which a box takes as Cancel) keeps the window and the edit:
            // a second Escape meant for the box must not throw the work away.
            const int answer = WideMessageBox(u"Would you like to save any changes you made to the report?",
                                              u"Save before closing", mbYesNoCancel | mbIconQuestion);
            switch (static_cast<TMsgBoxResult>(answer)) {
            case idYes: aSaveExecute(); break;
            case idNo: break;
            case idCancel:
            case idOK: keepOpen = true; break;
            }
        });
        if (keepOpen) {
            m_closing = false;
            event->ignore();
            return;
        }
        RunShowingError([this] {
            if (m_deps.settings) {
                SaveFormPosition(*this, kReportWriterPlacement, kTavloSettingsKey, *m_deps.settings);
                m_deps.settings->Flush();
            }
        });
    }
    m_inCloseEvent = true;
    QDialog::closeEvent(event);
    m_inCloseEvent = false;
}

// The window lives on this stack frame and runs modally. When the transport uses the mail session
// and the logon failed, it returns without showing the window. A failing LoadReport shows its
// error, but the window still opens.
void RunSendReport(const TSendReportDeps &deps, const std::string &reportFile, const std::string &editedFile,
                   TZqSurvey4 &survey, QWidget *parent)
{
    TfrmSendReport window(deps, parent);
    if (SendsThroughMailSession(deps.mailTransport) && !window.MapiReady())
        return;
    window.RptFileName = reportFile;
    window.ErptFileName = editedFile;
    window.Survey = &survey;
    RunShowingError(&TfrmSendReport::LoadReport, window);
    window.exec();
}
