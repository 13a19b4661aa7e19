#pragma once
// The Question Editor dialog: a question's type, its formatted text (with an HTML source view),
// its answer choices with the response library, or its text limit. It knows nothing of the
// document; the questionnaire editor fills it and reads it back (TQuestionDialogData).

#include <string>

#include <QDialog>
#include <QPointer>

#include "app/editor/question_editing.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class HtmlEditor;
class HtmlView;

class TfrmQuestionEditor : public QDialog, public IQuestionDialog {
    Q_OBJECT

public:
    // `templatesFolder` holds the response library ("Responses/*.txt").
    explicit TfrmQuestionEditor(std::string templatesFolder, QWidget *parent = nullptr);

    // Fills the controls from `data`, shows the dialog modally and reads them back on OK.
    bool Execute(TQuestionDialogData &data) override;
    void SetOwnerWindow(QWidget *owner) override;
    // Puts `data` into the controls (what Execute does before showing).
    void Prepare(const TQuestionDialogData &data);
    // The controls as the caller reads them after OK.
    TQuestionDialogData Result() const;

    // The question's text before editing; the HTML control starts from it.
    std::u16string QuestionHtml;

    void UpdateControls();
    void FormActivate();
    void cmbQuestionTypeClick();
    void nbMainPageChanged();
    void aViewNormalExecute();
    void aViewSourceExecute();
    void aInsertPictureExecute();
    void aSelectAllExecute();
    // Closes with OK unless the text limit of a text entry is out of range.
    void btnOKClick();
    void FillResponseLibraryMenu();
    void ResponseLibraryItemClick(const QString &caption);
    // Moves the focus on from the HTML control, which keeps no Tab of its own: to the control
    // before it or after it in the tab order.
    void FocusFromQuestionText(bool backwards);

    QComboBox *cmbQuestionType = nullptr;
    QLabel *lblQuestionText = nullptr;
    QToolButton *sbFormatting = nullptr;
    QStackedWidget *nbEditor = nullptr;  // page 0 "HTML", page 1 "PlainText"
    HtmlEditor *peQuestionText = nullptr;
    QPlainTextEdit *memQuestionText = nullptr;
    QStackedWidget *nbMain = nullptr;    // page 0 "SelectType", page 1 "TextType"
    QToolButton *sbResponses = nullptr;
    QPlainTextEdit *memResponses = nullptr;
    QLineEdit *eTextLimit = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
    QMenu *popFormatting = nullptr;
    QMenu *popResponses = nullptr;
    QAction *aBold = nullptr;
    QAction *aUnderline = nullptr;
    QAction *aItalics = nullptr;
    QAction *aInsertHyperlink = nullptr;
    QAction *aFont = nullptr;
    QAction *aViewNormal = nullptr;
    QAction *aViewSource = nullptr;
    QAction *aInsertPicture = nullptr;
    QAction *aSelectAll = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_owner;  // the window of the current Execute
    void SetupControls();
    void SetupActions();

    std::string m_templatesFolder;
};

// "Insert Picture": the address of a picture, with a preview.
class TfrmInsertPicture : public QDialog {
    Q_OBJECT

public:
    explicit TfrmInsertPicture(QWidget *parent = nullptr);
    void btnPreviewClick();

    QLineEdit *ePictureAddress = nullptr;
    QPushButton *btnPreview = nullptr;
    HtmlView *webPreview = nullptr;  // made at the first preview

private:
    class QVBoxLayout *m_previewArea = nullptr;
};

// The program's one question dialog, made on first use as a child of `owner`.
IQuestionDialog &SharedQuestionDialog(QWidget *owner, const std::string &templatesFolder);
