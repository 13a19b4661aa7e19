#pragma once
// The getting-started wizard shown by the new-questionnaire command: start blank, or pick a
// questionnaire template, fill in its fields and preview the questionnaire and its invitation.
// For a template it writes <surveys>/<FileStamp>.zqx and .htm; the opener opens them in the
// editor on OK and deletes them (with <FileStamp>preview.htm) otherwise.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

#include "engine/questionnaires/questionnaire_template.h"
#include "app/mainwindow/window_factory.h"

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QStackedWidget;
class TZqSurvey4;

class TfrmGettingStarted : public QDialog {
    Q_OBJECT
public:
    // `fileStamp` names the files written (a new stamp of the current time when empty);
    // `mailTransport` is TMainSettings::MailTransport (manual sending hides the invitation preview).
    TfrmGettingStarted(QWidget *parent, const std::string &fileStamp, const std::string &surveysFolder,
                       const std::string &templatesFolder, int mailTransport);
    ~TfrmGettingStarted() override;

    // Page indexes of nbMain.
    enum Page : int { pgStart = 0, pgEnterText = 1, pgPreview = 2 };
    int PageIndex() const;

    // Name of the chosen template; empty when none is chosen.
    std::string SelectedTemplate() const;
    // The files' common start: surveys folder + "/" + FileStamp.
    std::string SurveyStem() const;

    void FormActivate();
    void btnBackClick();
    void btnNextClick();
    void rbBlankClick();
    void rbBlankDblClick();
    void cmbTemplatesClick();
    void btnPreviewQuestionnaireClick();
    void btnPreviewInvitationClick();

    void LoadTemplateList();
    void UpdateButtons();
    void ShowTemplateDescription();
    void BuildFieldEditors();
    void ApplyTemplate();
    // False, with the empty field named and focused, when a list field holds no item.
    bool ListFieldsFilled();
    void ClearReplaceList();

    std::string FileStamp;
    // The fields of the last apply.
    std::vector<TReplaceListItem> ReplaceList;
    // The applied template, for the questionnaire preview.
    std::unique_ptr<TZqSurvey4> Document;
    // Shows a preview file (the questionnaire page or the invitation); opens it in the web
    // browser unless replaced.
    std::function<void(const std::string &fileName, bool questionnaire)> OpenPreview;

    QStackedWidget *nbMain = nullptr;
    QRadioButton *rbBlank = nullptr;
    QRadioButton *rbTemplate = nullptr;
    QComboBox *cmbTemplates = nullptr;
    QLabel *lblDescription = nullptr;
    QScrollArea *sbMain = nullptr;
    QPushButton *btnPreviewQuestionnaire = nullptr;
    QPushButton *btnPreviewInvitation = nullptr;
    QPushButton *btnBack = nullptr;
    QPushButton *btnNext = nullptr;
    QPushButton *btnClose = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    QWidget *BuildStartPage();
    QWidget *BuildEnterTextPage();
    QWidget *BuildPreviewPage();
    QWidget *FieldsWidget() const;
    int PlaceLabel(QWidget *fields, const QString &caption, bool bold, int top);
    void ShowPage(int index);
    // Gives the focus to the page now showing: its chosen option or first field, else Next.
    void FocusPage();

    std::string m_surveysFolder;
    std::string m_templatesFolder;
    int m_mailTransport = 0;
};

// Shows the wizard modally over `parent` with the program's previews (a window of its own for
// each). The files are named after `baseName` in `surveysFolder`; templates come from
// `templatesFolder`; `mailTransport` is the program's mail transport setting.
TGettingStartedResult RunGettingStartedWizard(QWidget *parent, const std::string &baseName,
                                              const std::string &surveysFolder,
                                              const std::string &templatesFolder, int mailTransport);

// A modal window showing a local HTML file (as the program's views show pages: never run).
void ShowPreviewWindow(QWidget *parent, const std::string &fileName, const QString &caption);
