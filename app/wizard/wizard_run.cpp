// Running the getting-started wizard with its preview windows. Kept apart from the dialog so
// that the dialog's tests do not need the web engine.

#include <QByteArray>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/wizard/getting_started.h"
#include "platform/qt/form_position.h"
#include "platform/qt/qt_strings.h"
#include "platform/webengine/html_view.h"

void ShowPreviewWindow(QWidget *parent, const std::string &fileName, const QString &caption)
{
    QDialog window(parent);
    window.setObjectName("frmWizardPreview");
    window.setWindowTitle(caption);
    auto *view = new HtmlView(&window);
    view->setObjectName("wbPreview");
    // A preview only shows its own page: following a link or sending the form would leave it.
    const std::string own =
        QByteArray::fromPercentEncoding(QUrl::fromLocalFile(QStringFromUtf8(fileName)).toEncoded())
            .toStdString();
    view->SetNavigationFilter([own](const std::string &url) { return url == own || url == "about:blank"; });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &window);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &window, &QDialog::reject);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(view, 1);
    layout->addWidget(buttons);
    window.resize(800, 600);
    KeepOnScreen(window);
    view->LoadFile(fileName);
    window.exec();
}

TGettingStartedResult RunGettingStartedWizard(QWidget *parent, const std::string &baseName,
                                              const std::string &surveysFolder,
                                              const std::string &templatesFolder, int mailTransport)
{
    TfrmGettingStarted wizard(parent, baseName, surveysFolder, templatesFolder, mailTransport);
    wizard.OpenPreview = [&wizard](const std::string &fileName, bool questionnaire) {
        ShowPreviewWindow(&wizard, fileName, questionnaire ? "Questionnaire Preview" : "Invitation Preview");
    };
    TGettingStartedResult result;
    result.Ok = wizard.exec() == QDialog::Accepted;
    result.Blank = wizard.rbBlank->isChecked();
    return result;
}
