/*
 * Shows a modal log-in dialog that is built on the stack for each request; its widgets belong to
 * the dialog through its layout, so all are deleted when the call returns. The user's entries are
 * copied into the caller's strings only when the dialog is accepted. LoginPrompt wraps this as the
 * credential callback the data module expects.
 */
#include "app/dialogs/login_prompt.h"

#include "platform/qt/qt_strings.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

bool AskForLogin(QWidget *parent, bool proxy, const std::string &where, std::string &user, std::string &password)
{
    QDialog dialog(parent);
    dialog.setObjectName("frmLogin");
    dialog.setWindowTitle("Log-in required");
    auto *layout = new QVBoxLayout(&dialog);
    auto *text = new QLabel(QStringFromUtf8((proxy ? "The proxy server " : "The server ") + where +
                                                   " asks for a user name and password."));
    text->setObjectName("lblLoginText");
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *form = new QFormLayout;
    auto *name = new QLineEdit(QStringFromUtf8(user));
    name->setObjectName("edtUserName");
    auto *secret = new QLineEdit;
    secret->setObjectName("edtPassword");
    secret->setEchoMode(QLineEdit::Password);
    form->addRow("&User name:", name);
    form->addRow("&Password:", secret);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // With a user name already filled in, the cursor starts in the password box, because usually
    // only the password is still missing.
    if (!user.empty())
        secret->setFocus();
    // On Cancel or close, both output strings keep the values the caller passed in.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    user = Utf8FromQString(name->text());
    password = Utf8FromQString(secret->text());
    return true;
}

TCredentialPrompt LoginPrompt()
{
    return [](bool proxy, const std::string &where, std::string &user, std::string &password) {
        // The parent is looked up on each request; with no active window it is null, and the
        // dialog opens as a top-level window.
        return AskForLogin(QApplication::activeWindow(), proxy, where, user, password);
    };
}
