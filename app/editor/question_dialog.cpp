/*
 * Provides the modal question editor and the picture dialog it opens. Execute loads a
 * TQuestionDialogData into the controls with Prepare, resets the view and focus with FormActivate,
 * points the window-system parent at the asking editor, runs exec and, on OK, reads everything
 * back through Result. The question text has two pages in nbEditor: a rich HTML editor (page 0)
 * and a plain source memo (page 1); switching views copies the body HTML into the memo, or wraps
 * the memo's text and loads it back into the editor. UpdateControls keeps the action states, the
 * answer page in nbMain and the editor height in step with the view and the chosen question type.
 */
#include "app/editor/question_dialog.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QWindow>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/htmlfiles/editor_html_files.h"
#include "platform/qt/message_boxes.h"
#include "foundation/xml_dom.h"
#include "platform/qt/html_editor.h"
#include "platform/qt/qt_strings.h"
#include "platform/webengine/html_view.h"

namespace {

// The memo's text of a file: marked UTF-16/UTF-8 or plain text, with LF line ends.
QString ReadListFile(const std::string &fileName)
{
    QString text = QStringFromUtf16(DecodeEditorHtmlFile(ReadFileToString(fileName)));
    // Only CRLF pairs are folded; a lone CR is left in the text.
    text.replace("\r\n", "\n");
    return text;
}

}  // namespace

// SetupActions runs before SetupControls, because the Formatting menu is filled with those
// actions; in the other order it would get null pointers.
TfrmQuestionEditor::TfrmQuestionEditor(std::string templatesFolder, QWidget *parent)
    : QDialog(parent), m_templatesFolder(std::move(templatesFolder))
{
    setObjectName("frmQuestionEditor");
    setWindowTitle("Question Editor");
    setModal(true);
    resize(471, 284);
    SetupActions();
    SetupControls();
}

// The action is parented to owner, so Qt deletes it with the owner; the same hint serves as
// tooltip and status tip.
QAction *NewAction(QObject *owner, const char *name, const QString &caption, const QString &hint)
{
    auto *a = new QAction(caption, owner);
    a->setObjectName(name);
    a->setToolTip(hint);
    a->setStatusTip(hint);
    return a;
}

void TfrmQuestionEditor::SetupActions()
{
    aBold = NewAction(this, "aBold", "&Bold", "Toggle the bold attribute");
    aUnderline = NewAction(this, "aUnderline", "&Underline", "Toggle the underline attribute");
    aItalics = NewAction(this, "aItalics", "&Italics", "Toggle the italics attribute");
    aInsertHyperlink = NewAction(this, "aInsertHyperlink", "Insert &Hyperlink...", "Insert Hyperlink");
    aFont = NewAction(this, "aFont", "&Font...", "Set font attributes");
    aViewNormal = NewAction(this, "aViewNormal", "Normal View", "View question as it will appear in form");
    aViewSource = NewAction(this, "aViewSource", "HTML Source View", "View the HTML source for the question");
    aInsertPicture = NewAction(this, "aInsertPicture", "Insert &Picture...", "Insert a picture");
    aSelectAll = NewAction(this, "aSelectAll", "Select All", "Select all");
    aSelectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    // In no menu, so the dialog itself carries it for its shortcut to reach it.
    addAction(aSelectAll);
    // These five are checkable, so UpdateControls can show the editor's current bold, underline
    // and italic state and which view is active.
    for (QAction *a : {aBold, aUnderline, aItalics, aViewNormal, aViewSource})
        a->setCheckable(true);
    aViewNormal->setChecked(true);

    // Makes a slot that runs one HTML command and then refreshes the actions, so for example
    // Bold's check mark follows the text just formatted; these slots do not go through
    // RunShowingError.
    auto command = [this](HtmlCommand c) {
        return [this, c] {
            peQuestionText->Execute(c);
            UpdateControls();
        };
    };
    connect(aBold, &QAction::triggered, this, command(HtmlCommand::Bold));
    connect(aUnderline, &QAction::triggered, this, command(HtmlCommand::Underline));
    connect(aItalics, &QAction::triggered, this, command(HtmlCommand::Italic));
    connect(aInsertHyperlink, &QAction::triggered, this, command(HtmlCommand::Hyperlink));
    connect(aFont, &QAction::triggered, this, command(HtmlCommand::Font));
    // Qt checks the action before it fires; the handlers decide the views themselves.
    connect(aViewNormal, &QAction::triggered, this, [this] {
        // Example: clicking Normal View while on page 0 toggles it off, this puts it back on, and
        // aViewNormalExecute returns at once; clicking it while on page 1 toggles it on, this
        // clears it, and aViewNormalExecute then checks it and switches pages.
        aViewNormal->setChecked(nbEditor->currentIndex() == 0);
        RunShowingError(&TfrmQuestionEditor::aViewNormalExecute, this);
    });
    connect(aViewSource, &QAction::triggered, this, [this] {
        aViewSource->setChecked(nbEditor->currentIndex() == 1);
        RunShowingError(&TfrmQuestionEditor::aViewSourceExecute, this);
    });
    connect(aInsertPicture, &QAction::triggered, this,
            [this] { RunShowingError(&TfrmQuestionEditor::aInsertPictureExecute, this); });
    connect(aSelectAll, &QAction::triggered, this,
            [this] { RunShowingError(&TfrmQuestionEditor::aSelectAllExecute, this); });
}

void TfrmQuestionEditor::SetupControls()
{
    auto *layout = new QVBoxLayout(this);

    auto *typeRow = new QHBoxLayout;
    auto *label1 = new QLabel("Question &Style:");
    cmbQuestionType = new QComboBox;
    cmbQuestionType->setObjectName("cmbQuestionType");
    // The combo's index is what TypeIndex stores and what UpdateControls compares with
    // qtiTextEntry and qtiFormattedText, so the order of these items carries meaning.
    cmbQuestionType->addItems({"Select only one", "Pull down list", "Select all that apply",
                               "Text entry", "Formatted text"});
    label1->setBuddy(cmbQuestionType);
    typeRow->addWidget(label1);
    typeRow->addWidget(cmbQuestionType, 1);
    layout->addLayout(typeRow);

    auto *textRow = new QHBoxLayout;
    lblQuestionText = new QLabel("Question &Text:");
    lblQuestionText->setObjectName("lblQuestionText");
    sbFormatting = new QToolButton;
    sbFormatting->setObjectName("sbFormatting");
    sbFormatting->setText("Formatting");
    popFormatting = new QMenu("Formatting", this);
    popFormatting->setObjectName("popFormatting");
    popFormatting->setAccessibleName(popFormatting->title());
    popFormatting->addActions({aBold, aItalics, aUnderline});
    popFormatting->addSeparator();
    popFormatting->addAction(aFont);
    popFormatting->addSeparator();
    popFormatting->addActions({aInsertHyperlink, aInsertPicture});
    popFormatting->addSeparator();
    popFormatting->addActions({aViewNormal, aViewSource});
    sbFormatting->setMenu(popFormatting);
    sbFormatting->setPopupMode(QToolButton::InstantPopup);
    textRow->addWidget(lblQuestionText);
    textRow->addStretch();
    textRow->addWidget(sbFormatting);
    layout->addLayout(textRow);

    nbEditor = new QStackedWidget;
    nbEditor->setObjectName("nbEditor");
    peQuestionText = new HtmlEditor;
    peQuestionText->setObjectName("peQuestionText");
    peQuestionText->SetBrOnEnter(true);
    // The dialog watches the editor's keys so Tab leaves the editor instead of being typed (see
    // eventFilter).
    peQuestionText->installEventFilter(this);
    memQuestionText = new QPlainTextEdit;
    memQuestionText->setObjectName("memQuestionText");
    // The label above sits outside the page stack, where a screen reader does not look for it;
    // UpdateControls names the text as the label does.
    peQuestionText->setAccessibleName("Question Text");
    memQuestionText->setAccessibleName("Question Text");
    nbEditor->addWidget(peQuestionText);
    nbEditor->addWidget(memQuestionText);
    // 64 pixels fits a plain question; UpdateControls raises it to 200 for formatted text.
    nbEditor->setFixedHeight(64);
    // The buddy moves between the two pages when the view changes, so the label's shortcut always
    // reaches the visible text.
    lblQuestionText->setBuddy(peQuestionText);
    layout->addWidget(nbEditor);

    nbMain = new QStackedWidget;
    nbMain->setObjectName("nbMain");
    auto *selectType = new QWidget;
    auto *selectLayout = new QVBoxLayout(selectType);
    selectLayout->setContentsMargins(0, 0, 0, 0);
    auto *responsesRow = new QHBoxLayout;
    auto *label3 = new QLabel("&Response Options:");
    sbResponses = new QToolButton;
    sbResponses->setObjectName("sbResponses");
    sbResponses->setText("Response Library");
    popResponses = new QMenu("Response Library", this);
    popResponses->setObjectName("popResponses");
    popResponses->setAccessibleName(popResponses->title());
    sbResponses->setMenu(popResponses);
    sbResponses->setPopupMode(QToolButton::InstantPopup);
    responsesRow->addWidget(label3);
    responsesRow->addStretch();
    responsesRow->addWidget(sbResponses);
    memResponses = new QPlainTextEdit;
    memResponses->setObjectName("memResponses");
    memResponses->setLineWrapMode(QPlainTextEdit::NoWrap);
    // One response a line, not a document: Tab goes on.
    memResponses->setTabChangesFocus(true);
    label3->setBuddy(memResponses);
    selectLayout->addLayout(responsesRow);
    selectLayout->addWidget(memResponses);
    // Page 0 of nbMain is the response list; page 1, added below, is the text limit.
    nbMain->addWidget(selectType);

    auto *textType = new QWidget;
    auto *limitRow = new QHBoxLayout(textType);
    auto *label2 = new QLabel("&Limit text to");
    eTextLimit = new QLineEdit("40");
    eTextLimit->setObjectName("eTextLimit");
    // Three characters cap the field at three digits; the 1-250 range is checked only on OK, and
    // only for Text entry.
    eTextLimit->setMaxLength(3);
    label2->setBuddy(eTextLimit);
    limitRow->addWidget(label2);
    limitRow->addWidget(eTextLimit);
    limitRow->addWidget(new QLabel("characters (1-250)"));
    limitRow->addStretch();
    nbMain->addWidget(textType);
    layout->addWidget(nbMain, 1);

    auto *buttons = new QHBoxLayout;
    btnOK = new QPushButton("OK");
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton("Cancel");
    btnCancel->setObjectName("btnCancel");
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    connect(cmbQuestionType, &QComboBox::currentIndexChanged, this,
            [this] { RunShowingError(&TfrmQuestionEditor::cmbQuestionTypeClick, this); });
    // QStackedWidget signals only an actual page change, so nbMainPageChanged runs when the
    // response page becomes current, not on every type change.
    connect(nbMain, &QStackedWidget::currentChanged, this,
            [this] { RunShowingError(&TfrmQuestionEditor::nbMainPageChanged, this); });
    connect(peQuestionText, &HtmlEditor::DisplayChanged, this,
            [this] { RunShowingError(&TfrmQuestionEditor::UpdateControls, this); });
    // The menu is rebuilt each time before it opens, so template files added to the folder show up
    // without reopening the dialog.
    connect(popResponses, &QMenu::aboutToShow, this,
            [this] { RunShowingError(&TfrmQuestionEditor::FillResponseLibraryMenu, this); });
    connect(btnOK, &QPushButton::clicked, this, [this] { RunShowingError(&TfrmQuestionEditor::btnOKClick, this); });
    // Cancel closes without any checks, and Execute then leaves the caller's data untouched.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// ---- the caller's side --------------------------------------------------------------------------

void TfrmQuestionEditor::Prepare(const TQuestionDialogData &data)
{
    // Show the HTML page first so the type's page change sees the final answer choices.
    nbEditor->setCurrentIndex(0);
    aViewNormal->setChecked(true);
    aViewSource->setChecked(false);
    // Responses are loaded before the type is set, so if the type change brings up the response
    // page, nbMainPageChanged finds the real list and adds the placeholder only when it is empty.
    memResponses->setPlainText(QStringFromUtf16(data.Responses));
    eTextLimit->setText(QStringFromUtf16(data.TextLimit));
    // Kept as given and handed back unchanged by Result.
    QuestionHtml = data.QuestionHtml;
    peQuestionText->SetDocumentHtml(data.HtmlDocument);
    memQuestionText->setPlainText(QStringFromUtf16(data.SourceText));
    // Setting the same index as before emits no change signal, so UpdateControls is called
    // directly below.
    cmbQuestionType->setCurrentIndex(data.TypeIndex);
    UpdateControls();
}

// Read after exec accepts; every field comes from the controls except QuestionHtml.
TQuestionDialogData TfrmQuestionEditor::Result() const
{
    TQuestionDialogData data;
    data.TypeIndex = cmbQuestionType->currentIndex();
    data.TextLimit = Utf16FromQString(eTextLimit->text());
    data.Responses = Utf16FromQString(memResponses->toPlainText());
    // The HTML control drops the wrapper's body attributes; put the fixed wrapper back around
    // its body so the caller can take it off again.
    data.HtmlDocument = WrapQuestionHtml(Utf16FromQString(peQuestionText->BodyHtml()));
    data.QuestionHtml = QuestionHtml;
    // btnOKClick does not switch views, so a dialog accepted in source view reports false here.
    data.NormalView = aViewNormal->isChecked();
    data.SourceText = Utf16FromQString(memQuestionText->toPlainText());
    return data;
}

void TfrmQuestionEditor::SetOwnerWindow(QWidget *owner)
{
    m_owner = owner;
}

bool TfrmQuestionEditor::Execute(TQuestionDialogData &data)
{
    // FormActivate repeats Prepare's view reset and then sets the response caret and puts the
    // focus in the HTML editor.
    Prepare(data);
    FormActivate();
    // One dialog serves every editor, so its parent is the main window. Shown as the main
    // window's, the window manager would bring the main window up in front of the editor that
    // asked, and hand it the focus back after OK; shown as the editor's, the editor stays on top.
    // Only the window system's link changes: the dialog itself stays owned by the program.
    winId();
    QWindow *ownWindow = windowHandle();
    // The earlier link is saved and put back after exec, so the next caller starts from the main
    // window's link.
    QWindow *previous = ownWindow ? ownWindow->transientParent() : nullptr;
    // With no owner set, or an owner whose top-level window has no native handle, the earlier link
    // is left in place.
    if (ownWindow && m_owner && m_owner->window()->windowHandle())
        ownWindow->setTransientParent(m_owner->window()->windowHandle());
    const int result = exec();
    if (ownWindow)
        ownWindow->setTransientParent(previous);
    if (result != QDialog::Accepted)
        return false;
    data = Result();
    return true;
}

// ---- handlers -----------------------------------------------------------------------------------

void TfrmQuestionEditor::UpdateControls()
{
    // Formatting actions are enabled only in normal view, but their check marks follow the editor
    // in either view.
    const bool normal = aViewNormal->isChecked();
    const struct {
        QAction *action;
        HtmlCommand command;
    } formats[] = {{aBold, HtmlCommand::Bold},
                   {aUnderline, HtmlCommand::Underline},
                   {aItalics, HtmlCommand::Italic}};
    for (const auto &f : formats) {
        f.action->setEnabled(normal && peQuestionText->CommandEnabled(f.command));
        f.action->setChecked(peQuestionText->CommandChecked(f.command));
    }
    aFont->setEnabled(normal && peQuestionText->CommandEnabled(HtmlCommand::Font));
    aInsertHyperlink->setEnabled(normal && peQuestionText->CommandEnabled(HtmlCommand::Hyperlink));

    const int index = cmbQuestionType->currentIndex();
    // An index of -1 means no type is chosen; the pages and the label are then left as they are.
    if (index < 0)
        return;
    const bool formatted = index == qtiFormattedText;
    // Formatted text hides the answer pages entirely; Text entry shows page 1 and the other three
    // types show page 0, so Pull down list gets the response list.
    nbMain->setVisible(!formatted);
    if (!formatted)
        nbMain->setCurrentIndex(index == qtiTextEntry ? 1 : 0);
    lblQuestionText->setText(formatted ? "Formatted &Text:" : "Question &Text:");
    for (QWidget *text : {static_cast<QWidget *>(peQuestionText), static_cast<QWidget *>(memQuestionText)})
        text->setAccessibleName(formatted ? "Formatted Text" : "Question Text");
    nbEditor->setFixedHeight(formatted ? 200 : 64);
}

void TfrmQuestionEditor::FormActivate()
{
    // When the memo holds only the placeholder, all of it is selected so typing replaces it; real
    // responses get the caret at the start instead.
    if (memResponses->toPlainText() == QStringFromUtf16(kResponsesPlaceholder)) {
        memResponses->selectAll();
    } else {
        QTextCursor cursor = memResponses->textCursor();
        cursor.movePosition(QTextCursor::Start);
        memResponses->setTextCursor(cursor);
    }
    aViewNormal->setChecked(true);
    aViewSource->setChecked(false);
    nbEditor->setCurrentIndex(0);
    UpdateControls();
    peQuestionText->setFocus();
}

void TfrmQuestionEditor::cmbQuestionTypeClick()
{
    UpdateControls();
}

void TfrmQuestionEditor::nbMainPageChanged()
{
    // The placeholder goes only into an empty memo, and is selected so the first keystroke
    // replaces it.
    if (nbMain->currentIndex() == 0 && memResponses->toPlainText().isEmpty()) {
        memResponses->setPlainText(QStringFromUtf16(kResponsesPlaceholder));
        memResponses->selectAll();
    }
}

void TfrmQuestionEditor::aViewSourceExecute()
{
    // Already in source view: the memo's edits are kept, not overwritten with the editor's HTML.
    if (nbEditor->currentIndex() == 1)
        return;
    aViewNormal->setChecked(false);
    aViewSource->setChecked(true);
    nbEditor->setCurrentIndex(1);
    // Only the body goes into the memo; the wrapper is added back when the text returns to the
    // editor.
    memQuestionText->setPlainText(peQuestionText->BodyHtml());
    lblQuestionText->setBuddy(memQuestionText);
    UpdateControls();
}

void TfrmQuestionEditor::aViewNormalExecute()
{
    // Already in normal view: the editor is not reloaded from a memo that may be stale.
    if (nbEditor->currentIndex() == 0)
        return;
    aViewNormal->setChecked(true);
    aViewSource->setChecked(false);
    nbEditor->setCurrentIndex(0);
    // The memo's text is wrapped and parsed again, so source edits replace whatever the editor
    // held.
    peQuestionText->SetDocumentHtml(WrapQuestionHtml(Utf16FromQString(memQuestionText->toPlainText())));
    lblQuestionText->setBuddy(peQuestionText);
    UpdateControls();
}

void TfrmQuestionEditor::aSelectAllExecute()
{
    // Select All acts on the HTML editor or on either plain memo (question source or responses);
    // with the focus anywhere else it does nothing.
    QWidget *focused = focusWidget();
    if (focused == peQuestionText)
        peQuestionText->selectAll();
    else if (auto *memo = qobject_cast<QPlainTextEdit *>(focused))
        memo->selectAll();
}

void TfrmQuestionEditor::aInsertPictureExecute()
{
    // The focus is read before the picture dialog opens, because exec moves it to that dialog.
    QWidget *focused = focusWidget();
    TfrmInsertPicture dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString address = dialog.ePictureAddress->text();
    // The picture goes where the focus was; if neither kind of text had it, the address is
    // dropped.
    if (focused == peQuestionText)
        peQuestionText->InsertPicture(address);
    else if (auto *memo = qobject_cast<QPlainTextEdit *>(focused))
        memo->insertPlainText("<img src=\"" + address + "\">");  // the clipboard stays as it was
}

void TfrmQuestionEditor::btnOKClick()
{
    // In source view the memo's text is loaded into the editor first, so Result's BodyHtml
    // includes the source edits.
    if (nbEditor->currentIndex() == 1)
        peQuestionText->SetDocumentHtml(WrapQuestionHtml(Utf16FromQString(memQuestionText->toPlainText())));
    // The limit is checked only for Text entry; on an error the dialog stays open for a
    // correction.
    if (cmbQuestionType->currentIndex() == qtiTextEntry) {
        const std::string error = CheckTextLimit(Utf16FromQString(eTextLimit->text()));
        if (!error.empty()) {
            ShowError("Entry error: " + error);
            return;
        }
    }
    accept();
}

// backwards true moves to the previous control in the tab order, false to the next.
void TfrmQuestionEditor::FocusFromQuestionText(bool backwards)
{
    // The tab order passes every control shown (Formatting before the text, the Response Library
    // after it); a hidden answer page is no stop.
    focusNextPrevChild(!backwards);
}

bool TfrmQuestionEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == peQuestionText && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Shift+Tab usually arrives as Backtab, but a Tab with Shift held also counts as
            // backwards.
            FocusFromQuestionText(key->key() == Qt::Key_Backtab ||
                                  (key->modifiers() & Qt::ShiftModifier));
            // Returning true keeps the key from the editor, so no tab is typed into the text.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- response library ---------------------------------------------------------------------------

void TfrmQuestionEditor::FillResponseLibraryMenu()
{
    // The menu is emptied first, so a failed listing leaves it empty rather than with old entries;
    // clear deletes the actions the menu made.
    popResponses->clear();
    RunShowingFailure({.whatFailed = "Could not load the response template menu.  "}, [this] {
        QDir folder(QStringFromUtf8(m_templatesFolder + "/Responses"));
        const QStringList files =
            folder.entryList({"*.txt"}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString &file : files) {
            // The caption is the name up to the last dot, trimmed: "Agree.Scale.txt" becomes
            // "Agree.Scale".
            const QString caption = QFileInfo(file).completeBaseName().trimmed();
            QAction *item = popResponses->addAction(caption);
            // The caption is captured by value, since the loop's string does not outlive this
            // call.
            connect(item, &QAction::triggered, this, [this, caption] {
                RunShowingError(&TfrmQuestionEditor::ResponseLibraryItemClick, this, caption);
            });
        }
    });
}

void TfrmQuestionEditor::ResponseLibraryItemClick(const QString &caption)
{
    const QString current = memResponses->toPlainText();
    // Only a real list prompts; an empty memo or one holding just the placeholder is replaced
    // without asking, and declining leaves the memo as it was.
    if (!current.isEmpty() && current != QStringFromUtf16(kResponsesPlaceholder)) {
        const std::string name = Utf8FromQString(caption);
        if (!AskYesNo("Are you sure you want to load the responses from " + name +
                          "?\r\n\r\nPlease note that your existing responses will be overwritten.",
                      false, "Warning"))
            return;
    }
    memResponses->setPlainText(
        ReadListFile(m_templatesFolder + "/Responses/" + Utf8FromQString(caption) + ".txt"));
}

// ---- Insert Picture -----------------------------------------------------------------------------

TfrmInsertPicture::TfrmInsertPicture(QWidget *parent) : QDialog(parent)
{
    setObjectName("frmInsertPicture");
    setWindowTitle("Insert Picture");
    resize(516, 265);
    auto *layout = new QVBoxLayout(this);
    auto *addressRow = new QHBoxLayout;
    auto *label1 = new QLabel("&Address of picture:");
    ePictureAddress = new QLineEdit;
    ePictureAddress->setObjectName("ePictureAddress");
    label1->setBuddy(ePictureAddress);
    btnPreview = new QPushButton("&Preview");
    btnPreview->setObjectName("btnPreview");
    addressRow->addWidget(label1);
    addressRow->addWidget(ePictureAddress, 1);
    addressRow->addWidget(btnPreview);
    layout->addLayout(addressRow);
    auto *exampleRow = new QHBoxLayout;
    auto *example = new QLabel("<b>https://www.talquist.net/images/logo.gif</b>");
    exampleRow->addWidget(new QLabel("example:"));
    exampleRow->addWidget(example, 1);
    layout->addLayout(exampleRow);
    layout->addWidget(new QLabel("Preview:"));
    // Stays empty until the first preview puts the web view in it.
    m_previewArea = new QVBoxLayout;
    layout->addLayout(m_previewArea, 1);
    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton("OK");
    ok->setObjectName("btnOK");
    ok->setDefault(true);
    auto *cancel = new QPushButton("Cancel");
    cancel->setObjectName("btnCancel");
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // OK accepts whatever address was typed, previewed or not.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnPreview, &QPushButton::clicked, this, &TfrmInsertPicture::btnPreviewClick);
}

void TfrmInsertPicture::btnPreviewClick()
{
    // The web view is heavy; make it only when a picture is actually previewed.
    if (!webPreview) {
        // Made on the first preview and reused for later ones.
        webPreview = new HtmlView(this);
        webPreview->setObjectName("webPreview");
        m_previewArea->addWidget(webPreview);
    }
    // fromUserInput turns text like "host/pic.gif" into an http address and a local path into a
    // file address.
    webPreview->Navigate(QUrl::fromUserInput(ePictureAddress->text()));
}

IQuestionDialog &SharedQuestionDialog(QWidget *owner, const std::string &templatesFolder)
{
    // One dialog for the whole program; the QPointer turns null if the dialog is deleted, and the
    // next call then makes a new one. Owner and folder are used only when it is made, so later
    // calls get the first folder.
    static QPointer<TfrmQuestionEditor> dialog;
    if (!dialog)
        dialog = new TfrmQuestionEditor(templatesFolder, owner);
    return *dialog;
}
