#include "app/answerswin/send_report.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/core/common_routines.h"
#include "app/core/data_module.h"
#include "app/core/main_settings.h"
#include "app/core/report_mail.h"
#include "foundation/ui/form_position.h"
#include "foundation/ui/message_boxes.h"
#include "foundation/ui/shell.h"
#include "foundation/utf8.h"
#include "platform/qt/html_editor.h"
#include "platform/settings.h"
#include "questionnaire/survey.h"

namespace {

const char *const kPlacementSection = "ReportWriter";

using EditorDocument = HtmlEditorDocument<IEditorHtmlDocument>;

bool FileExists(const std::string &path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

std::string ReadFileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EFileError("Cannot open file \"" + path + "\".");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The Recipients dialog: which box gets the invitation's recipients (0 for none).
int AskAddRecipientsDialog(QWidget *parent)
{
    QDialog dlg(parent);
    dlg.setObjectName("frmAddRecipients");
    dlg.setWindowTitle("Recipients");
    auto *layout = new QVBoxLayout(&dlg);
    layout->addWidget(
        new QLabel("Would you like to send this report to the original recipients of the invitation?"));
    const char *captions[] = {"Yes, add them to the \"To\" list", "Yes, add them to the \"CC\" list",
                              "Yes, add them to the \"BCC\" list",
                              "No, I will manually select who will receive this report"};
    const char *names[] = {"rbToList", "rbCCList", "rbBCCList", "rbNo"};
    auto *group = new QButtonGroup(&dlg);
    for (int i = 0; i < 4; ++i) {
        auto *rb = new QRadioButton(captions[i]);
        rb->setObjectName(names[i]);
        group->addButton(rb, i < 3 ? i + 1 : 0);
        layout->addWidget(rb);
    }
    group->button(1)->setChecked(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    layout->addWidget(buttons);
    return dlg.exec() == QDialog::Accepted ? group->checkedId() : 0;
}

}  // namespace

TfrmSendReport::TfrmSendReport(TSendReportDeps deps, QWidget *parent) : QDialog(parent), m_deps(std::move(deps))
{
    if (!m_deps.askAddRecipients)
        m_deps.askAddRecipients = AskAddRecipientsDialog;
    if (!m_deps.showHelp)
        m_deps.showHelp = [](const std::string &topic) { ShowHelp(topic); };
    setObjectName("frmSendReport");
    setWindowTitle("Summary Report Email");
    setWindowFlag(Qt::WindowMaximizeButtonHint);

    auto *layout = new QVBoxLayout(this);
    auto *format = new QToolBar("Formatting");
    auto *send = new QToolBar("Send");
    profEditor = new HtmlEditor;
    profEditor->setObjectName("profEditor");
    profEditor->SetBrOnEnter(true);
    eSubject = new QLineEdit;
    eSubject->setObjectName("eSubject");
    SetupActions(send, format);
    layout->addWidget(format);
    layout->addWidget(send);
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
    auto *status = new QLabel(" Ready");
    layout->addWidget(status);

    connect(eSubject, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
    connect(profEditor, &HtmlEditor::DisplayChanged, this, [this] { UpdateActions(); });
    resize(720, 560);
    if (m_deps.settings)
        LoadFormPosition(*this, kPlacementSection, kTavloSettingsKey, *m_deps.settings);
    SetupMapi();
    UpdateActions();
}

TfrmSendReport::~TfrmSendReport() = default;

void TfrmSendReport::SetupMapi()
{
    if (m_deps.mailTransport != mtOutlook && m_deps.mailTransport != mtMapi)
        return;
    try {
        if (!m_deps.session)
            throw Exception("No mail session is set up.");
        if (!m_deps.session->Active())
            m_deps.session->Logon();
        m_mapiReady = true;
    } catch (const std::exception &e) {
        ShowError(std::string("The following error was returned while initializing the MAPI interface:\r\n\r\n") +
                  e.what() + "\r\n\r\n" +
                  "You should confirm that your e-mail application fully supports the MAPI interface.\r\n"
                  "If continue to receive these errors you should check your e-mail settings\r\n"
                  "(Tools / Options / E-mail Options).");
        m_mapiReady = false;
    }
}

void TfrmSendReport::SetupActions(QToolBar *send, QToolBar *format)
{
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
    make(aAddressBook, "aAddressBook", "Address Book", [this] { aAddressBookExecute(0); });
    auto *aHelp = new QAction("Help on tavlo", this);
    aHelp->setShortcut(QKeySequence(Qt::Key_F1));
    connect(aHelp, &QAction::triggered, this, [this] { m_deps.showHelp("sendreport.htm"); });
    addAction(aHelp);
    send->addAction(aSend);
    send->addAction(aSave);
    send->addAction(aRevertToOriginal);
    send->addAction(aAddressBook);

    struct Cmd {
        const char *name;
        const char *caption;
        HtmlCommand command;
    };
    const Cmd commands[] = {{"aBold", "Bold", HtmlCommand::Bold},
                            {"aItalics", "Italics", HtmlCommand::Italic},
                            {"aUnderline", "Underline", HtmlCommand::Underline},
                            {"aAlignLeft", "Align Left", HtmlCommand::AlignLeft},
                            {"aAlignCenter", "Center", HtmlCommand::AlignCenter},
                            {"aAlignRight", "Align Right", HtmlCommand::AlignRight},
                            {"aBullets", "Bullets", HtmlCommand::Bullets},
                            {"aNumbering", "Numbering", HtmlCommand::Numbering},
                            {"aDecreaseIndent", "Decrease Indent", HtmlCommand::Outdent},
                            {"aIncreaseIndent", "Increase Indent", HtmlCommand::Indent},
                            {"aHorizontalLine", "Horizontal Line", HtmlCommand::HorizontalLine},
                            {"aHyperlink", "Hyperlink...", HtmlCommand::Hyperlink},
                            {"aFind", "Find", HtmlCommand::Font}};
    for (const Cmd &c : commands) {
        auto *a = new QAction(c.caption, this);
        a->setObjectName(c.name);
        const HtmlCommand command = c.command;
        if (QString(c.name) == "aFind") {
            a->setShortcut(QKeySequence(Qt::Key_F4));
            connect(a, &QAction::triggered, this, [this] { profEditor->ShowFindDialog(); });
        } else {
            a->setCheckable(command != HtmlCommand::Indent && command != HtmlCommand::Outdent &&
                            command != HtmlCommand::HorizontalLine);
            connect(a, &QAction::triggered, this, [this, command] {
                RunHandler([this, command] { profEditor->Execute(command); });
            });
        }
        a->setData(static_cast<int>(command));
        format->addAction(a);
        if (QString(c.name) != "aFind")
            m_formatActions.push_back(a);
    }
}

QWidget *TfrmSendReport::RecipientRow(QPushButton *&button, QPlainTextEdit *&memo, const char *caption, int tag)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    button = new QPushButton(caption);
    button->setObjectName(tag == 0 ? "btnTo" : tag == 1 ? "btnCC" : "btnBCC");
    memo = new QPlainTextEdit;
    memo->setObjectName(tag == 0 ? "memToList" : tag == 1 ? "memCCList" : "memBCCList");
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setFixedHeight(33);
    layout->addWidget(button, 0, Qt::AlignTop);
    layout->addWidget(memo, 1);
    const int type = tag + 1;
    connect(button, &QPushButton::clicked, this, [this, type] { RunHandler([this, type] { aAddressBookExecute(type - 1); }); });
    QPlainTextEdit *m = memo;
    connect(memo, &QPlainTextEdit::textChanged, this, [this, m] { FitRecipientMemo(m); });
    connect(memo, &QPlainTextEdit::cursorPositionChanged, this, [this, m] { FitRecipientMemo(m); });
    return row;
}

void TfrmSendReport::FitRecipientMemo(QPlainTextEdit *memo)
{
    const TRecipientRowFit fit =
        FitRecipientRow(memo->document()->blockCount(), memo->textCursor().block().blockNumber());
    memo->setFixedHeight(fit.Height);
    memo->setVerticalScrollBarPolicy(fit.ScrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TfrmSendReport::RunHandler(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        ShowError(e.what());
    }
    UpdateActions();
}

void TfrmSendReport::UpdateActions()
{
    const bool mapi = m_deps.mailTransport == mtOutlook || m_deps.mailTransport == mtMapi;
    btnTo->setEnabled(mapi);
    btnCC->setEnabled(mapi);
    btnBCC->setEnabled(mapi);
    aAddressBook->setEnabled(mapi && m_mapiReady);
    for (QAction *a : m_formatActions) {
        const auto command = static_cast<HtmlCommand>(a->data().toInt());
        a->setEnabled(profEditor->CommandEnabled(command));
        if (a->isCheckable())
            a->setChecked(profEditor->CommandChecked(command));
    }
}

std::string TfrmSendReport::MemoText(const QPlainTextEdit *memo) const
{
    return memo->toPlainText().toStdString();
}

void TfrmSendReport::LoadReport()
{
    EditorDocument doc(*profEditor);
    LoadEditorHtml(doc, FileExists(ErptFileName) ? ErptFileName : RptFileName);
}

void TfrmSendReport::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_firstActivation)
        QTimer::singleShot(0, this, [this] { RunHandler([this] { FormActivate(); }); });
}

void TfrmSendReport::FormActivate()
{
    if (!m_firstActivation || Survey == nullptr)
        return;
    m_firstActivation = false;
    eSubject->setText(QString::fromStdU16String(DecodeUTF8(ReportSubject(*Survey))));
    const std::string adr = ChangeFileExt(Survey->FileName(), ".adr");
    if (!FileExists(adr))
        return;
    const int choice = m_deps.askAddRecipients(this);
    QPlainTextEdit *memo = choice == rrtTo ? memToList : choice == rrtCc ? memCCList : choice == rrtBcc ? memBCCList : nullptr;
    if (memo)
        memo->setPlainText(QString::fromStdU16String(DecodeEditorHtmlFile(ReadFileBytes(adr))));
}

void TfrmSendReport::aSaveExecute()
{
    EditorDocument doc(*profEditor);
    SaveEditorHtml(doc, ErptFileName);
}

void TfrmSendReport::aRevertToOriginalExecute()
{
    if (!AskYesNo("Are you sure you want to lose any changes and revert to the original report?", false, "Confirm"))
        return;
    std::error_code ec;
    std::filesystem::remove(ErptFileName, ec);
    std::filesystem::remove(ChangeFileExt(ErptFileName, ".adr"), ec);
    EditorDocument doc(*profEditor);
    LoadEditorHtml(doc, RptFileName);
}

void TfrmSendReport::FillRecipientTable()
{
    RecipientTable.Clear();
    for (const TReportRecipient &r :
         BuildReportRecipients(MemoText(memToList), MemoText(memCCList), MemoText(memBCCList)))
        RecipientTable.Add(r.DisplayName, r.Type);
}

void TfrmSendReport::ShowRecipientTable()
{
    const std::pair<QPlainTextEdit *, int> memos[] = {{memToList, rrtTo}, {memCCList, rrtCc}, {memBCCList, rrtBcc}};
    for (const auto &[memo, type] : memos) {
        std::u16string text;
        for (const MailRecipient &row : RecipientTable.Rows())
            if (row.recipientType == type)
                text += NormalizeRecipientDisplay(DecodeUTF8(row.displayName)) + u"; ";
        memo->setPlainText(QString::fromStdU16String(text));
    }
}

void TfrmSendReport::aAddressBookExecute(int)
{
    if (!m_mapiReady || !m_deps.session)
        return;
    try {
        FillRecipientTable();
        if (m_deps.session->AddressDialog(RecipientTable, "Select survey recipients"))
            ShowRecipientTable();
    } catch (const std::exception &e) {
        ShowError(std::string("Could not load the MAPI address book. The following error was returned:\r\n\r\n") +
                  e.what() + "\r\n\r\nYour e-mail application may not support the MAPI address book");
    }
}

void TfrmSendReport::aSendExecute()
{
    std::size_t count = 0;
    TReportAddresses addresses;
    const bool smtpLike = m_deps.mailTransport == mtSmtp || m_deps.mailTransport == mtManual;
    if (!smtpLike) {
        FillRecipientTable();
        count = static_cast<std::size_t>(RecipientTable.Count());
    } else {
        std::string messages;
        if (ValidateRecipientAddresses(MemoText(memToList), MemoText(memCCList), MemoText(memBCCList), addresses,
                                       messages) > 0) {
            ShowError("The following error was returned: \r\n" + messages);
            return;
        }
        count = addresses.Count();
    }
    aSaveExecute();
    if (count == 0) {
        ShowError("You do not have any recipients for this report!");
        return;
    }
    const std::u16string html = DecodeEditorHtmlFile(ReadFileBytes(ErptFileName));
    if (m_deps.mailTransport == mtSmtp)
        SendBySmtp(html);
    else
        SendByMapi(html);
}

void TfrmSendReport::SendBySmtp(const std::u16string &html)
{
    try {
        if (!m_deps.dataModule)
            throw Exception("No SMTP connection is set up.");
        TReportAddresses addresses;
        addresses.To = ParseRecipientMemo(MemoText(memToList));
        addresses.Cc = ParseRecipientMemo(MemoText(memCCList));
        addresses.Bcc = ParseRecipientMemo(MemoText(memBCCList));
        TransferLease lease;
        lease.pump = [] { QCoreApplication::processEvents(); };
        SendReportBySmtp(*m_deps.dataModule, lease, eSubject->text().toStdString(), html, addresses);
    } catch (const std::exception &e) {
        ShowError(std::string("The following error message was returned while trying to send using SMTP:\r\n\r\n") +
                  e.what() + "\r\n\r\n" +
                  "Your report may not have been sent.  You should check your e-mail settings\r\n"
                  "and confirm they are set correctly (Tools / Options / E-mail Options).");
    }
    close();
}

void TfrmSendReport::SendByMapi(const std::u16string &html)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        if (!m_deps.session || !m_mapiReady)
            throw Exception("No mail session is set up for this e-mail transport.");
        const TReportMapiResult result = SendReportByMapi(
            *m_deps.session, m_deps.mailTransport, eSubject->text().toStdString(), html, RecipientTable,
            [](const std::string &question) { return AskYesNo(question, false, "MAPI Error Reported"); });
        if (result.Abandoned) {
            QApplication::restoreOverrideCursor();
            return;
        }
        if (!result.NotSent.empty()) {
            std::string names;
            for (const std::string &n : result.NotSent)
                names += n + "\r\n";
            ShowInformation("The report was not sent to the following people:\r\n\r\n" + names);
        }
    } catch (const std::exception &e) {
        ShowError(std::string("The following error message was returned while trying to send using MAPI:\r\n\r\n") +
                  e.what() + "\r\n\r\n" +
                  "Your report may not have been sent.  You should consider using a different\r\n"
                  "e-mail notification method (Tools / Options / E-mail Options).");
    }
    QApplication::restoreOverrideCursor();
    close();
}

void TfrmSendReport::closeEvent(QCloseEvent *event)
{
    if (!m_closing) {
        m_closing = true;
        try {
            if (profEditor->Modified() &&
                AskYesNo("Would you like to save any changes you made to the report?", true, "Save before closing"))
                aSaveExecute();
        } catch (const std::exception &e) {
            ShowError(e.what());
        }
        if (m_deps.settings)
            SaveFormPosition(*this, kPlacementSection, kTavloSettingsKey, *m_deps.settings);
    }
    QDialog::closeEvent(event);
}

void RunSendReport(const TSendReportDeps &deps, const std::string &reportFile, const std::string &editedFile,
                   TZqSurvey4 &survey, QWidget *parent)
{
    TfrmSendReport window(deps, parent);
    const bool mapi = deps.mailTransport == mtOutlook || deps.mailTransport == mtMapi;
    if (mapi && !window.MapiReady())
        return;
    window.RptFileName = reportFile;
    window.ErptFileName = editedFile;
    window.Survey = &survey;
    try {
        window.LoadReport();
    } catch (const std::exception &e) {
        ShowError(e.what());
    }
    window.exec();
}
