/*
 * Builds the small sending dialogs in code with Qt layouts and gives their widgets object names.
 * It also provides helpers: confirmations that save or load the default invitation file, a runner
 * that copies form settings from the survey into a dialog and back only on OK, and adapters that
 * present the HTML editor as a print target and the spell checker as a text-check function.
 * TfrmNoInvite handles its clickable address label through its own event filter, while the print
 * and form-properties dialogs share one OK/Cancel row.
 */
#include "app/sending/sending_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "engine/htmlfiles/editor_html_files.h"
#include "engine/invitations/invitation_editing.h"
#include "platform/qt/message_boxes.h"
#include "platform/qt/qt_strings.h"
#include "platform/qt/shell.h"
#include "foundation/utf8.h"
#include "platform/qt/html_editor.h"
#include "platform/qt/printing.h"
#include "platform/qt/spell_checker.h"
#include "questionnaire/survey.h"

namespace {

QLabel *BoldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    // Word wrap lets long bold text break over several lines instead of setting the dialog's
    // width.
    label->setWordWrap(true);
    return label;
}

// OK and Cancel at the bottom right; OK is the default button.
QHBoxLayout *OkCancelRow(QDialog *dialog)
{
    // The row is returned without a parent and the caller's addLayout takes it over; the buttons
    // are parented to the dialog.
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *ok = new QPushButton(QObject::tr("OK"), dialog);
    ok->setObjectName("btnOK");
    // As the default button, OK is pressed by Enter.
    ok->setDefault(true);
    auto *cancel = new QPushButton(QObject::tr("Cancel"), dialog);
    cancel->setObjectName("btnCancel");
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

// Forwards each print-target call to the referenced editor; only Print differs, using the injected
// print function when there is one.
class PrintTarget : public IInvitationPrintTarget {
public:
    PrintTarget(HtmlEditor &editor, std::function<void(HtmlEditor &)> print)
        : m_editor(editor), m_print(std::move(print)) {}
    std::u16string DocumentHtml() const override { return m_editor.DocumentHtml(); }
    void SetDocumentHtml(const std::u16string &html) override { m_editor.SetDocumentHtml(html); }
    bool Modified() const override { return m_editor.Modified(); }
    void SetModified(bool modified) override { m_editor.SetModified(modified); }
    void SetUpdatesEnabled(bool enabled) override
    {
        // Maps the target's single on/off switch onto the editor's separate suspend and resume
        // calls.
        if (enabled)
            m_editor.ResumeRedraw();
        else
            m_editor.SuspendRedraw();
    }
    int CaretPosition() const override { return m_editor.CaretOffset(); }
    void SetCaretPosition(int position) override { m_editor.SetCaretOffset(position); }
    void InsertHtml(const std::u16string &html) override
    {
        m_editor.InsertHtml(QStringFromUtf16(html));
    }
    void Print() override
    {
        // An empty function falls back to printing the editor's document on the program's shared
        // printer.
        if (m_print) {
            m_print(m_editor);
            return;
        }
        m_editor.PrintDocument(&ProgramPrinter());
    }

private:
    HtmlEditor &m_editor;
    std::function<void(HtmlEditor &)> m_print;
};

}  // namespace

// ---- TfrmNoInvite -----------------------------------------------------------------------------

namespace {

// The product's name in its two colours, drawn as the dialog's 150 by 50 picture.
QPixmap ProductPicture()
{
    QPixmap picture(150, 50);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(30);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QString first = "tav";
    const QString second = "lo";
    const int width = metrics.horizontalAdvance(first + second);
    // Centres the combined width of both parts, not of each part separately.
    const int x = (picture.width() - width) / 2;
    // Centres the span from ascent to descent about the middle: with height 50, ascent 28 and
    // descent 7, the baseline is at (50 + 28 - 7) / 2 = 35.
    const int y = (picture.height() + metrics.ascent() - metrics.descent()) / 2;
    painter.setPen(Qt::black);
    painter.drawText(x, y, first);
    painter.setPen(QColor(0xC0, 0x00, 0x00));
    // The second part starts where the first part's advance ends, so the two colours join as one
    // word.
    painter.drawText(x + metrics.horizontalAdvance(first), y, second);
    return picture;
}

}  // namespace

TfrmNoInvite::TfrmNoInvite(QWidget *parent, std::function<void(const std::string &)> openWithShell)
    : QDialog(parent), m_open(std::move(openWithShell))
{
    setObjectName("frmNoInvite");
    setWindowTitle(tr("Questionnaire Location"));
    // An empty function is replaced by the shell opener, so lblAddressClick always has something
    // to call.
    if (!m_open)
        m_open = [](const std::string &target) { OpenWithShell(target); };

    auto *layout = new QVBoxLayout(this);
    auto *top = new QWidget(this);
    // Auto-fill with a white window colour gives the top band a white background that matches the
    // picture.
    top->setAutoFillBackground(true);
    QPalette palette = top->palette();
    palette.setColor(QPalette::Window, Qt::white);
    top->setPalette(palette);
    auto *topLayout = new QHBoxLayout(top);
    auto *picture = new QLabel(top);
    picture->setObjectName("imgTop");
    picture->setPixmap(ProductPicture());
    topLayout->addWidget(picture);
    topLayout->addWidget(
        BoldLabel(tr("Congratulations! Your questionnaire is now ready to be taken."), top), 1);
    layout->addWidget(top);

    layout->addWidget(new QLabel(tr("Here is the address for your questionnaire:"), this));
    lblAddress = new QLabel(this);
    lblAddress->setObjectName("lblAddress");
    lblAddress->setStyleSheet("color: blue;");
    lblAddress->setCursor(Qt::PointingHandCursor);
    lblAddress->setTextInteractionFlags(Qt::NoTextInteraction);
    // Plain-text format shows an address containing characters such as < or & exactly as written.
    lblAddress->setTextFormat(Qt::PlainText);
    // Hover underlining and clicks on the label are handled in this dialog's eventFilter.
    lblAddress->installEventFilter(this);
    layout->addWidget(lblAddress);

    btnCopyLink = new QPushButton(tr("Copy link to Clipboard"), this);
    btnCopyLink->setObjectName("btnCopyLink");
    connect(btnCopyLink, &QPushButton::clicked, this, &TfrmNoInvite::btnCopyLinkClick);
    layout->addWidget(btnCopyLink, 0, Qt::AlignLeft);

    layout->addWidget(BoldLabel(tr("Tip:"), this));
    auto *tip = new QLabel(
        tr("Click the Copy link to Clipboard button above, then open your e-mail system and "
           "create a new message.  You can then paste the link into the body of your message, "
           "directing people to fill out your form."),
        this);
    tip->setWordWrap(true);
    layout->addWidget(tip);

    auto *close = new QPushButton(tr("Close"), this);
    close->setObjectName("btnClose");
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    // The dialog takes its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmNoInvite::SetAddress(const std::string &address)
{
    lblAddress->setText(QStringFromUtf8(address));
}

void TfrmNoInvite::btnCopyLinkClick()
{
    // Copies the label's text, which is the address exactly as SetAddress set it.
    QApplication::clipboard()->setText(lblAddress->text());
}

void TfrmNoInvite::lblAddressClick()
{
    // The label's text is converted back to UTF-8 and passed to m_open through RunShowingError.
    RunShowingError(m_open, Utf8FromQString(lblAddress->text()));
}

bool TfrmNoInvite::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lblAddress) {
        // Changes a copy of the current font, so toggling the underline keeps every other font
        // setting.
        QFont font = lblAddress->font();
        switch (event->type()) {
        case QEvent::Enter:
            font.setUnderline(true);
            lblAddress->setFont(font);
            break;
        case QEvent::Leave:
            font.setUnderline(false);
            lblAddress->setFont(font);
            break;
        case QEvent::MouseButtonRelease:
            lblAddressClick();
            // The release of any mouse button opens the address, and the event is consumed so it
            // goes no further.
            return true;
        default:
            break;
        }
    }
    // Other objects and other event types go to the base filter.
    return QDialog::eventFilter(watched, event);
}

// ---- TfrmPrintSelection -----------------------------------------------------------------------

TfrmPrintSelection::TfrmPrintSelection(QWidget *parent) : QDialog(parent)
{
    setObjectName("frmPrintSelection");
    setWindowTitle(tr("Print"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("What would you like to print?"), this));
    rbInvitation = new QRadioButton(tr("The &Invitation"), this);
    rbInvitation->setObjectName("rbInvitation");
    rbSurvey = new QRadioButton(tr("The &Questionnaire"), this);
    rbSurvey->setObjectName("rbSurvey");
    // The invitation is preselected; the two radio buttons share a parent and so stay exclusive.
    rbInvitation->setChecked(true);
    layout->addWidget(rbInvitation);
    layout->addWidget(rbSurvey);
    auto *setup = new QPushButton(tr("&Printer Setup..."), this);
    setup->setObjectName("Button1");
    connect(setup, &QPushButton::clicked, this, &TfrmPrintSelection::Button1Click);
    layout->addWidget(setup, 0, Qt::AlignLeft);
    layout->addLayout(OkCancelRow(this));
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Uses the injected set-up function when set, otherwise AskForPageSetup; both act on the
// program-wide printer, and their result is ignored.
void TfrmPrintSelection::Button1Click()
{
    (setUpPrinter ? setUpPrinter : AskForPageSetup)(this, ProgramPrinter());
}

// ---- TfrmFormProperties -----------------------------------------------------------------------

TfrmFormProperties::TfrmFormProperties(QWidget *parent) : QDialog(parent)
{
    setObjectName("frmFormProperties");
    setWindowTitle(tr("Form Properties"));
    auto *layout = new QVBoxLayout(this);

    auto *presentation = new QGroupBox(tr("Presentation Options"), this);
    auto *pl = new QVBoxLayout(presentation);
    auto *label = new QLabel(tr("&Submit button label:"), presentation);
    eSubmitButton = new QLineEdit(presentation);
    eSubmitButton->setObjectName("eSubmitButton");
    label->setBuddy(eSubmitButton);
    pl->addWidget(label);
    pl->addWidget(eSubmitButton);
    cbSelectOne =
        new QCheckBox(tr("Insert \"Select One\" into the first item of pull down lists"), presentation);
    cbSelectOne->setObjectName("cbSelectOne");
    pl->addWidget(cbSelectOne);
    layout->addWidget(presentation);

    auto *security = new QGroupBox(tr("Security"), this);
    auto *sl = new QVBoxLayout(security);
    cbSetCookie = new QCheckBox(
        tr("Set a &cookie that prevents users from loading the form after it was submitted"),
        security);
    cbSetCookie->setObjectName("cbSetCookie");
    sl->addWidget(cbSetCookie);
    layout->addWidget(security);

    layout->addLayout(OkCancelRow(this));
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmFormProperties::LoadFrom(TZqSurvey4 &survey)
{
    // The label is read from the survey's language strings as UTF-8, and the two check boxes from
    // boolean properties.
    eSubmitButton->setText(QStringFromUtf8(survey.GetLanguageString(spSubmitSurvey)));
    cbSelectOne->setChecked(survey.GetBoolean(spInsertSelectOneText));
    cbSetCookie->setChecked(survey.GetBoolean(spOneResponsePerCookie));
}

void TfrmFormProperties::SaveTo(TZqSurvey4 &survey) const
{
    // The text goes back as UTF-8 by way of UTF-16, the reverse of LoadFrom.
    survey.SetLanguageString(spSubmitSurvey, EncodeUTF8(Utf16FromQString(eSubmitButton->text())));
    survey.SetBoolean(spInsertSelectOneText, cbSelectOne->isChecked());
    survey.SetBoolean(spOneResponsePerCookie, cbSetCookie->isChecked());
}

bool RunFormProperties(TZqSurvey4 &survey, QWidget *parent)
{
    TfrmFormProperties dialog(parent);
    dialog.LoadFrom(survey);
    // On Cancel, SaveTo is never called, so the survey is left unchanged.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.SaveTo(survey);
    return true;
}

// ---- default invitation -----------------------------------------------------------------------

bool MakeDefaultInvitation(IEditorHtmlDocument &editor, const std::string &templatesFolder)
{
    if (!AskYesNo("Are you sure you would like to make this the new default invitation?", false,
                  "Confirm New Default"))
        return false;
    // The editor's current text overwrites the default invitation file in the templates folder.
    SaveEditorHtml(editor, DefaultInvitationFile(templatesFolder));
    return true;
}

bool RevertDefaultInvitation(IEditorHtmlDocument &editor, const std::string &templatesFolder)
{
    if (!AskYesNo("Are you sure you want to revert to the default invitation?", false,
                  "Confirm Invitation Change"))
        return false;
    LoadEditorHtml(editor, DefaultInvitationFile(templatesFolder));
    // Loading marks the text as unchanged, but the user's own invitation on disk differs from it
    // now: it is a change to offer for saving.
    editor.SetModified(true);
    return true;
}

// ---- adapters ---------------------------------------------------------------------------------

std::unique_ptr<IInvitationPrintTarget> MakeInvitationPrintTarget(
    HtmlEditor &editor, std::function<void(HtmlEditor &)> print)
{
    // The target keeps a reference to the editor, so the editor must outlive it.
    return std::make_unique<PrintTarget>(editor, std::move(print));
}

std::function<int(std::u16string &, bool &)> SpellCheckerText(SpellChecker &checker)
{
    // Captures the checker by reference, so the returned function must not outlive it; it reports
    // cancellation through the flag and returns the number of words checked.
    return [&checker](std::u16string &text, bool &cancelled) {
        const SpellCheckResult result = checker.CheckString(text);
        cancelled = result.cancelled;
        return result.wordsChecked;
    };
}
