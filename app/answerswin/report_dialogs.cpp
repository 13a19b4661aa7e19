/*
 * Builds two small modal dialogs for the report e-mail window. AskAddRecipientsDialog offers four
 * radio choices, with To preselected, and returns the checked button's id.
 * AskBackgroundPictureDialog shows TfrmBGPicture, a file name field with a Browse button. Browse
 * opens the picture file dialog through the replaceable chooseFile function and puts the chosen
 * file into the field.
 */
#include "app/answerswin/report_dialogs.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

int AskAddRecipientsDialog(QWidget *parent)
{
    // The dialog lives on the stack; the layout, label, buttons and group are parented to it and
    // go with it.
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
        // Ids 1, 2 and 3 go to To, CC and BCC, and the No button gets 0, the same value a cancel
        // returns. For example, i = 3 gives id 0.
        group->addButton(rb, i < 3 ? i + 1 : 0);
        layout->addWidget(rb);
    }
    group->button(1)->setChecked(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    layout->addWidget(buttons);
    // The checked id is only read when OK was pressed; a cancel or a closed window gives 0.
    return dlg.exec() == QDialog::Accepted ? group->checkedId() : 0;
}

// The all-images entry lists its patterns without a comma so that the file dialog matches both
// kinds.
const char *const kPictureFilter = "JPEG Images (*.jpg);;GIF Images (*.gif);;All Images (*.jpg *.gif)";

QString ChoosePictureFile(QWidget *parent, const QString &title, const QString &start, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, title, start, filter);
}

// chooseFile starts as the real file dialog and can be replaced, so btnBrowseClick can run without
// opening a dialog.
TfrmBGPicture::TfrmBGPicture(QWidget *parent) : QDialog(parent), chooseFile(ChoosePictureFile)
{
    setObjectName("frmBGPicture");
    setWindowTitle("Background Picture");
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    eFileName = new QLineEdit;
    eFileName->setObjectName("eFileName");
    auto *label = new QLabel("&File:");
    // The buddy lets Alt+F put the focus into the file name field.
    label->setBuddy(eFileName);
    btnBrowse = new QPushButton("&Browse...");
    btnBrowse->setObjectName("btnBrowse");
    row->addWidget(label);
    row->addWidget(eFileName, 1);
    row->addWidget(btnBrowse);
    layout->addLayout(row);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(btnBrowse, &QPushButton::clicked, this, [this] { btnBrowseClick(); });
    layout->addWidget(buttons);
    // Width is fixed at 420, while height follows the layout's own hint for the one row and the
    // buttons.
    resize(420, sizeHint().height());
}

void TfrmBGPicture::btnBrowseClick()
{
    // The dialog opens at whatever file the field already holds.
    const QString file = chooseFile(this, "Select a Background Picture", eFileName->text(), kPictureFilter);
    // An empty result means the dialog was cancelled, and the typed name stays.
    if (!file.isEmpty())
        eFileName->setText(file);
}

bool AskBackgroundPictureDialog(QWidget *parent, QString &fileName)
{
    TfrmBGPicture dlg(parent);
    dlg.eFileName->setText(fileName);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // The caller's fileName is only written when OK was pressed; on cancel it is left as it was.
    fileName = dlg.eFileName->text();
    return true;
}
