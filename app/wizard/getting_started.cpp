/*
 * Runs the getting-started wizard as three pages in a stacked widget: choose a blank or template
 * start, fill in the template's fields, then preview and finish. Back and Next move between pages
 * by index; each move calls UpdateButtons to relabel and enable the buttons, and FocusPage to
 * place the focus. BuildFieldEditors makes one editor per field name found in the template's .zqx
 * and stores that name in the editor's tool tip. ApplyTemplate reads the names back from the tool
 * tips into ReplaceList, deletes any earlier files under SurveyStem, then fills Document. The
 * previews then read Document and the files under SurveyStem.
 */
#include "app/wizard/getting_started.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "engine/mail/mail_transport.h"
#include "engine/settings/main_settings.h"
#include "foundation/date_stamps.h"
#include "platform/qt/message_boxes.h"
#include "platform/qt/qt_strings.h"
#include "platform/qt/shell.h"
#include "foundation/utf8.h"
#include "questionnaire/survey.h"

namespace {

// Labels show text from template files as it stands, never as markup.
QLabel *PlainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The label's own font is copied and changed, so only the weight differs from the other labels.
QLabel *BoldLabel(const QString &text, QWidget *parent)
{
    auto *label = PlainLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel *WrappedLabel(const QString &text, QWidget *parent)
{
    auto *label = PlainLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// The error_code overload never throws: a missing file, or one that cannot be removed, is silently
// left as it is.
void RemoveIfExists(const std::string &fileName)
{
    std::error_code ec;
    std::filesystem::remove(fileName, ec);
}

// A memo's lines, each followed by CR LF.
std::u16string MemoLines(const QPlainTextEdit &memo)
{
    // Example: "a\n\nb\n" splits into "a", "", "b", "". Only the final empty piece is dropped,
    // giving "a\r\n\r\nb\r\n", so blank lines in the middle are kept. An empty memo gives an empty
    // string, not a lone CR LF.
    const QString text = memo.toPlainText();
    if (text.isEmpty())
        return std::u16string();
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.last().isEmpty())
        lines.removeLast();
    std::u16string value;
    for (const QString &line : lines)
        value += Utf16FromQString(line) + u"\r\n";
    return value;
}

} // namespace

TfrmGettingStarted::TfrmGettingStarted(QWidget *parent, const std::string &fileStamp,
                                       const std::string &surveysFolder,
                                       const std::string &templatesFolder, int mailTransport)
    : QDialog(parent), FileStamp(fileStamp), m_surveysFolder(surveysFolder),
      m_templatesFolder(templatesFolder), m_mailTransport(mailTransport)
{
    setObjectName("frmGettingStarted");
    setWindowTitle("Getting Started");
    // This default ignores the flag and sends both kinds of preview to the browser; a caller may
    // replace OpenPreview after construction.
    OpenPreview = [](const std::string &fileName, bool) { OpenURLInBrowser(fileName); };

    // The pages are added in the order of the Page enum (0, 1, 2); ShowPage, PageIndex and
    // btnBackClick's "index - 1" all rely on that order.
    nbMain = new QStackedWidget(this);
    nbMain->setObjectName("nbMain");
    nbMain->addWidget(BuildStartPage());
    nbMain->addWidget(BuildEnterTextPage());
    nbMain->addWidget(BuildPreviewPage());

    btnBack = new QPushButton("< B&ack", this);
    btnBack->setObjectName("btnBack");
    btnNext = new QPushButton("&Next >", this);
    btnNext->setObjectName("btnNext");
    btnClose = new QPushButton("Cancel", this);
    btnClose->setObjectName("btnClose");
    // Both clicks go through RunShowingError with a member pointer instead of calling the handler
    // directly.
    connect(btnBack, &QPushButton::clicked, this, [this] { RunShowingError(&TfrmGettingStarted::btnBackClick, this); });
    connect(btnNext, &QPushButton::clicked, this, [this] { RunShowingError(&TfrmGettingStarted::btnNextClick, this); });
    // Cancel only rejects the dialog; it writes and deletes nothing itself.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    // The picture on the left: a band in the program's colours.
    auto *picture = new QLabel(this);
    picture->setObjectName("imgSide");
    picture->setFixedWidth(120);
    picture->setStyleSheet("background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1f4e8c, stop:1 #7fb2e5);");

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnBack);
    buttons->addWidget(btnNext);
    buttons->addSpacing(12);
    buttons->addWidget(btnClose);
    auto *right = new QVBoxLayout;
    right->addWidget(nbMain, 1);
    right->addLayout(buttons);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(picture);
    layout->addLayout(right, 1);
    resize(620, 420);

    // This must come after every page and button is built, because it fills cmbTemplates and calls
    // UpdateButtons, which touches btnNext and btnPreviewInvitation.
    FormCreate();
}

TfrmGettingStarted::~TfrmGettingStarted()
{
    ClearReplaceList();
}

QWidget *TfrmGettingStarted::BuildStartPage()
{
    auto *page = new QWidget;
    page->setObjectName("Start");
    auto *title = new QLabel("<b>Getting Started with</b> "
                             "<span style=\"font-weight:bold; color:#1f4e8c\">tav</span>"
                             "<span style=\"font-weight:bold; color:#e07a10\">lo</span> "
                             "<b>is easy!</b>",
                             page);
    rbBlank = new QRadioButton("Create a new, &blank questionnaire", page);
    rbBlank->setObjectName("rbBlank");
    // Blank is the starting choice, so Next first reads "Finish" and accepts at once.
    rbBlank->setChecked(true);
    rbTemplate = new QRadioButton("Start my questionnaire using the following &template:", page);
    rbTemplate->setObjectName("rbTemplate");
    cmbTemplates = new QComboBox(page);
    cmbTemplates->setObjectName("cmbTemplates");
    lblDescription = WrappedLabel(QString(), page);
    lblDescription->setObjectName("lblDescription");
    lblDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Both buttons share one handler, because toggled fires on the one turned off as well as the
    // one turned on. The filter lets eventFilter see their double clicks.
    for (QRadioButton *rb : {rbBlank, rbTemplate}) {
        connect(rb, &QRadioButton::toggled, this, [this](bool) { rbBlankClick(); });
        rb->installEventFilter(this);
    }
    // activated fires only on a user's choice, not on setCurrentIndex from code, so only a real
    // pick checks the template option.
    connect(cmbTemplates, &QComboBox::activated, this, [this](int) { cmbTemplatesClick(); });

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(title);
    layout->addSpacing(8);
    layout->addWidget(PlainLabel("How would you like to create your questionnaire?", page));
    layout->addWidget(rbBlank);
    layout->addWidget(rbTemplate);
    layout->addWidget(cmbTemplates);
    layout->addWidget(lblDescription, 1);
    return page;
}

QWidget *TfrmGettingStarted::BuildEnterTextPage()
{
    auto *page = new QWidget;
    page->setObjectName("EnterText");
    sbMain = new QScrollArea(page);
    sbMain->setObjectName("sbMain");
    sbMain->setMinimumWidth(400);
    // No stop in the tab order that shows nothing of its own: Tab goes from field to field, and
    // the area scrolls to the one that has the focus.
    sbMain->setFocusPolicy(Qt::NoFocus);
    // This empty widget is only a placeholder; BuildFieldEditors replaces it with the field
    // editors of the chosen template.
    sbMain->setWidget(new QWidget);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(BoldLabel("Customize the Template", page));
    layout->addWidget(WrappedLabel("Please complete the following information to customize your questionnaire:", page));
    layout->addWidget(sbMain, 1);
    return page;
}

QWidget *TfrmGettingStarted::BuildPreviewPage()
{
    auto *page = new QWidget;
    page->setObjectName("Preview");
    btnPreviewQuestionnaire = new QPushButton("Preview the Questionnaire...", page);
    btnPreviewQuestionnaire->setObjectName("btnPreviewQuestionnaire");
    btnPreviewInvitation = new QPushButton("Preview the Invitation...", page);
    btnPreviewInvitation->setObjectName("btnPreviewInvitation");
    connect(btnPreviewQuestionnaire, &QPushButton::clicked, this,
            [this] { RunShowingError(&TfrmGettingStarted::btnPreviewQuestionnaireClick, this); });
    connect(btnPreviewInvitation, &QPushButton::clicked, this,
            [this] { RunShowingError(&TfrmGettingStarted::btnPreviewInvitationClick, this); });

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(BoldLabel("Preview your Questionnaire", page));
    layout->addWidget(WrappedLabel("If you would like to see what your questionnaire or the invitation message "
                                   "would look like click the appropriate button below.",
                                   page));
    layout->addWidget(btnPreviewQuestionnaire, 0, Qt::AlignLeft);
    layout->addWidget(btnPreviewInvitation, 0, Qt::AlignLeft);
    layout->addWidget(WrappedLabel("If you want to change the text you entered click the Back button below, "
                                   "otherwise click the Finish button below and your questionnaire will be "
                                   "ready to go.",
                                   page));
    layout->addStretch();
    return page;
}

void TfrmGettingStarted::FormCreate()
{
    LoadTemplateList();
    ShowPage(pgStart);
    ClearReplaceList();
    // A stamp given by the caller is kept, so the files are named after it; only an empty one gets
    // a stamp of the current time.
    if (FileStamp.empty())
        FileStamp = DateTimeToStampMS(Now());
    // Document must exist before ApplyTemplate and the questionnaire preview, both of which
    // dereference it.
    Document = TZqSurvey4::CreateNew();
}

void TfrmGettingStarted::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // This runs after the base class handles the show, and on every show, not only the first.
    FormActivate();
}

bool TfrmGettingStarted::eventFilter(QObject *watched, QEvent *event)
{
    // A double click on either option acts as Next: on Blank it finishes, on Template it opens the
    // fields page if a template is chosen. The event is still passed on to the base filter.
    if (event->type() == QEvent::MouseButtonDblClick && (watched == rbBlank || watched == rbTemplate))
        RunShowingError(&TfrmGettingStarted::rbBlankDblClick, this);
    return QDialog::eventFilter(watched, event);
}

int TfrmGettingStarted::PageIndex() const
{
    return nbMain->currentIndex();
}

std::string TfrmGettingStarted::SelectedTemplate() const
{
    // An index of -1 means nothing is chosen, and gives the empty name that callers test for.
    return cmbTemplates->currentIndex() < 0 ? std::string() : Utf8FromQString(cmbTemplates->currentText());
}

std::string TfrmGettingStarted::SurveyStem() const
{
    // Example: surveys folder "/s" and stamp "X" give "/s/X"; callers append ".zqx", ".htm" and so
    // on.
    return m_surveysFolder + "/" + FileStamp;
}

void TfrmGettingStarted::ShowPage(int index)
{
    nbMain->setCurrentIndex(index);
}

void TfrmGettingStarted::FocusPage()
{
    // The button that turned the page may now be disabled or stand for another step; the focus
    // goes where the page's work is, so that typing and a screen reader start there.
    QWidget *page = nbMain->currentWidget();
    if (PageIndex() == pgPreview) {
        // The previews are there to look at; Return on the last page finishes.
        btnNext->setFocus(Qt::TabFocusReason);
        return;
    }
    // Only the start page contains rbBlank, so this test identifies that page without comparing
    // indexes.
    if (page->isAncestorOf(rbBlank)) {
        (rbBlank->isChecked() ? rbBlank : rbTemplate)->setFocus(Qt::TabFocusReason);
        return;
    }
    // The walk starts after the page and ends when the chain returns to the page or breaks off. It
    // takes the first widget inside the page that is visible, enabled and reachable by Tab.
    for (QWidget *w = page->nextInFocusChain(); w != nullptr && w != page; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w) && w->isVisibleTo(page) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    // Reached by a fields page with labels only (a template with no fields), where no widget takes
    // Tab.
    btnNext->setFocus(Qt::TabFocusReason);
}

void TfrmGettingStarted::FormActivate()
{
    // Only an empty choice with templates present is filled in, so a template picked earlier
    // survives later shows.
    if (cmbTemplates->currentIndex() < 0 && cmbTemplates->count() > 0)
        cmbTemplates->setCurrentIndex(0);
    ShowTemplateDescription();
    UpdateButtons();
}

void TfrmGettingStarted::LoadTemplateList()
{
    cmbTemplates->clear();
    // The global function is named with :: because the member of the same name would otherwise be
    // called.
    for (const std::string &name : ::LoadTemplateList(m_templatesFolder))
        cmbTemplates->addItem(QStringFromUtf8(name));
    // Nothing is chosen until the window is first shown.
    cmbTemplates->setCurrentIndex(-1);
    UpdateButtons();
}

void TfrmGettingStarted::UpdateButtons()
{
    const int page = PageIndex();
    if (page == pgStart) {
        btnBack->setEnabled(false);
        // On the start page, Next is disabled only when Template is checked and no template is
        // chosen.
        btnNext->setEnabled(!rbTemplate->isChecked() || cmbTemplates->currentIndex() >= 0);
        btnNext->setText(rbBlank->isChecked() ? "Fi&nish" : "&Next >");
    } else {
        btnBack->setEnabled(true);
        btnNext->setEnabled(true);
        // The fields page leads on to the preview, so only the preview page finishes.
        btnNext->setText(page == pgEnterText ? "&Next >" : "Fi&nish");
    }
    // Default on every page, so Return always means Next or Finish.
    btnNext->setDefault(true);
    btnPreviewInvitation->setVisible(!SendsNoMail(m_mailTransport));
}

void TfrmGettingStarted::ShowTemplateDescription()
{
    const std::string name = SelectedTemplate();
    lblDescription->setText(
        name.empty() ? QString() : QStringWithPlainLineBreaks(ReadTemplateDescription(TemplateBasePath(m_templatesFolder, name))));
}

void TfrmGettingStarted::btnNextClick()
{
    switch (static_cast<Page>(PageIndex())) {
    case pgStart:
        if (rbBlank->isChecked()) {
            accept();
            return;
        }
        if (SelectedTemplate().empty())
            return; // Enter on a disabled Next
        // The page is shown before the editors are built.
        ShowPage(pgEnterText);
        try {
            BuildFieldEditors();
        } catch (...) {
            // The page has already changed, so the buttons are updated to match it before the
            // error is passed on.
            UpdateButtons();
            throw;
        }
        UpdateButtons();
        FocusPage();
        return;
    case pgEnterText:
        if (!ListFieldsFilled())
            return;
        // ShowPage follows ApplyTemplate in the same callable, so a failed apply leaves the wizard
        // on the fields page.
        RunShowingFailure({.preamble = TErrorPreamble::ErrorOccurred, .reasonBreak = TReasonBreak::Line}, [this] {
            ApplyTemplate();
            ShowPage(pgPreview);
        });
        UpdateButtons();
        FocusPage();
        return;
    case pgPreview:
        break;
    }
    // The last page, or a page this wizard does not know, finishes.
    accept();
}

void TfrmGettingStarted::btnBackClick()
{
    // On the start page Back does not move; the check keeps the index from going to -1.
    if (PageIndex() > pgStart)
        ShowPage(PageIndex() - 1);
    UpdateButtons();
    FocusPage();
}

void TfrmGettingStarted::rbBlankClick()
{
    UpdateButtons();
}

void TfrmGettingStarted::rbBlankDblClick()
{
    btnNextClick();
}

void TfrmGettingStarted::cmbTemplatesClick()
{
    // Checking the option toggles the radio buttons, and their handler then updates the buttons.
    rbTemplate->setChecked(true);
    ShowTemplateDescription();
}

QWidget *TfrmGettingStarted::FieldsWidget() const
{
    return sbMain->widget();
}

// Places a label of the field list at `top`; returns its bottom.
int TfrmGettingStarted::PlaceLabel(QWidget *fields, const QString &caption, bool bold, int top)
{
    QLabel *label = bold ? BoldLabel(caption, fields) : PlainLabel(caption, fields);
    // Example: a scroll area 400 wide gives a label 374 wide and 15 high; the minimum width stands
    // in for the width while the area is narrower than it.
    label->setGeometry(6, top, std::max(sbMain->width(), sbMain->minimumWidth()) - 26, 15);
    return top + 15;
}

void TfrmGettingStarted::BuildFieldEditors()
{
    // Filled before it goes into the scroll area: the area shows the widget it is given, and
    // editors added to a widget already on screen would stay hidden.
    auto owner = std::make_unique<QWidget>();
    QWidget *fields = owner.get();

    const std::string path = TemplateBasePath(m_templatesFolder, SelectedTemplate()) + ".zqx";
    const std::vector<std::u16string> lineNames = CollectPlaceholders(path, kLineFieldOpen, kLineFieldClose);
    const std::vector<std::u16string> listNames = CollectPlaceholders(path, kListFieldOpen, kListFieldClose);

    // Each line field takes 10 + 15 + 2 + 21 = 48 px and each list field 10 + 15 + 1 + 15 + 4 + 59
    // = 104 px. Editors are width - 183 wide, 217 px at width 400.
    const int width = std::max(sbMain->width(), sbMain->minimumWidth());
    int y = 0;
    if (lineNames.empty() && listNames.empty()) {
        // With no fields the two notes end at y = 41, and the widget is 51 high.
        y = PlaceLabel(fields, "This template does not have any fields to replace.", true, y + 10);
        y = PlaceLabel(fields, "(Click the Next button to continue)", false, y + 1);
    }
    for (const std::u16string &name : lineNames) {
        y = PlaceLabel(fields, QStringFromUtf16(name), true, y + 10);
        auto *edit = new QLineEdit(fields);
        edit->setToolTip(QStringFromUtf16(name));
        // The caption above is placed, not laid out beside it: the field carries its name.
        edit->setAccessibleName(QStringFromUtf16(name));
        edit->setGeometry(13, y + 2, width - 183, 21);
        y += 2 + 21;
    }
    for (const std::u16string &name : listNames) {
        y = PlaceLabel(fields, QStringFromUtf16(name), true, y + 10);
        y = PlaceLabel(fields, "(Note: Enter each item on its own line)", false, y + 1);
        auto *memo = new QPlainTextEdit(fields);
        memo->setToolTip(QStringFromUtf16(name));
        memo->setAccessibleName(QStringFromUtf16(name));
        memo->setAccessibleDescription("Enter each item on its own line");
        // A list of items, not a document: Tab goes on to the next field.
        memo->setTabChangesFocus(true);
        memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->setGeometry(13, y + 4, width - 183, 59);
        y += 4 + 59;
    }
    // The 10 px added to y gives the last editor room beneath it.
    fields->resize(width - 4, y + 10);
    sbMain->setWidget(owner.release()); // frees the editors of an earlier template
    // Made after the buttons, the fields would come after them in the tab order; Tab goes from
    // field to field and then on to the buttons.
    QWidget *last = nullptr;
    // Direct children are returned in the order they were made, and labels take no Tab, so the
    // last match is the last editor. With no editors the tab order is left as it is.
    for (QWidget *editor : fields->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (editor->focusPolicy() & Qt::TabFocus)
            last = editor;
    if (last) {
        QWidget::setTabOrder(last, btnBack);
        QWidget::setTabOrder(btnBack, btnNext);
        QWidget::setTabOrder(btnNext, btnClose);
    }
}

bool TfrmGettingStarted::ListFieldsFilled()
{
    // A list becomes a question's choices; left empty, the question could never be answered.
    for (QObject *child : FieldsWidget()->children()) {
        auto *memo = qobject_cast<QPlainTextEdit *>(child);
        if (!memo || !memo->toPlainText().trimmed().isEmpty())
            continue;
        ShowError("Please enter at least one item for " + Utf8FromQString(memo->toolTip()) +
                  ", each on its own line.");
        memo->setFocus();
        return false;
    }
    return true;
}

void TfrmGettingStarted::ApplyTemplate()
{
    const std::string stem = SurveyStem();
    // Deleted first so that, after Back and a new apply, no file from the earlier apply is left
    // behind if this one writes less.
    RemoveIfExists(stem + ".htm");
    RemoveIfExists(stem + ".zqx");
    // Cleared so that applying again replaces the fields instead of appending a second set.
    ClearReplaceList();

    for (QObject *child : FieldsWidget()->children()) {
        if (auto *edit = qobject_cast<QLineEdit *>(child))
            ReplaceList.push_back({Utf16FromQString(edit->toolTip()), Utf16FromQString(edit->text()), rkLine});
        else if (auto *memo = qobject_cast<QPlainTextEdit *>(child))
            ReplaceList.push_back({Utf16FromQString(memo->toolTip()), MemoLines(*memo), rkList});
    }
    ApplyQuestionnaireTemplate(TemplateBasePath(m_templatesFolder, SelectedTemplate()), stem, ReplaceList,
                               *Document);
}

void TfrmGettingStarted::ClearReplaceList()
{
    ReplaceList.clear();
}

void TfrmGettingStarted::btnPreviewQuestionnaireClick()
{
    // The flag true marks the questionnaire preview; the file shown is the one
    // WriteQuestionnairePreview returns.
    OpenPreview(WriteQuestionnairePreview(*Document, m_templatesFolder, SurveyStem()), true);
}

void TfrmGettingStarted::btnPreviewInvitationClick()
{
    // The invitation is the .htm file that ApplyTemplate wrote under the same stem.
    OpenPreview(SurveyStem() + ".htm", false);
}
