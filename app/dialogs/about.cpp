/*
 * Builds the About dialog in code and fills it once from the account names the caller passes. The
 * version line comes from the program's own version record. Two link labels open web pages, and
 * each page's address is stored in its label's tooltip. The licence link opens a file in
 * ProgramFolder. Every link goes through OpenLink, which can be replaced, so clicks can be watched
 * without starting a browser or viewer.
 */
#include "app/dialogs/about.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dialogs/dialog_helpers.h"
#include "foundation/sys_utils.h"
#include "platform/qt/qt_strings.h"
#include "platform/qt/shell.h"

namespace {

// A wrapping label for the long lines of notice text, so they break inside the fixed-size dialog
// instead of widening it.
QLabel *Line(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// "Question" followed by a link whose caption is also its address.
DialogLinkLabel *AddWebLine(QVBoxLayout *v, const char *lead, const std::string &address,
                            const char *name, QWidget *parent)
{
    // Returns the link so the constructor can keep it as a member. The address is set both as the
    // caption and as the tooltip, because Label9Click reads the tooltip to know where to go.
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringFromUtf8(lead), parent));
    auto *link = new DialogLinkLabel(QStringFromUtf8(address), parent);
    link->setObjectName(name);
    link->setToolTip(QStringFromUtf8(address));
    row->addWidget(link);
    row->addStretch();
    v->addLayout(row);
    return link;
}

} // namespace

// OpenLink starts as OpenWithShell and ProgramFolder as the module's directory. Both are public,
// so either can be swapped after construction and before a click.
TfrmAbout::TfrmAbout(const std::string &firstName, const std::string &lastName,
                     const std::string &email, QWidget *parent)
    : QDialog(parent), OpenLink(OpenWithShell), ProgramFolder(GetModuleDirectory())
{
    setObjectName("frmAbout");
    setWindowTitle("About tavlo");
    // The desktop's own dialog font and size, so a user who reads larger text gets it here too.
    setFont(DialogFont());
    // A Window colour alone is not painted unless autoFillBackground is on, so both steps are
    // needed for the white background.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    auto *v = new QVBoxLayout(this);
    // The label keeps Qt's automatic text format, so the HTML is rendered as styled text rather
    // than shown as tags.
    auto *name = new QLabel("<b><span style=\"font-size:16pt\">tav<span "
                            "style=\"color:#c00000\">lo</span></span></b>",
                            this);
    v->addWidget(name);
    // Left empty here; FormCreate gives it the VersionCaption text at the end of the constructor.
    lblVersion = new QLabel(this);
    lblVersion->setObjectName("lblVersion");
    v->addWidget(lblVersion);
    v->addWidget(Line("Copyright \u00A9 Talquist. All rights reserved.", this));

    v->addWidget(new QLabel("This product is licensed to:", this));
    auto *licensee = new QFrame(this);
    licensee->setFrameShape(QFrame::Box);
    auto *lv = new QVBoxLayout(licensee);
    lblUserName = new QLabel(licensee);
    lblUserName->setObjectName("lblUserName");
    lblEmailAddress = new QLabel(licensee);
    lblEmailAddress->setObjectName("lblEmailAddress");
    // Account names come from the service: shown as typed, never as markup.
    lblUserName->setTextFormat(Qt::PlainText);
    lblEmailAddress->setTextFormat(Qt::PlainText);
    lv->addWidget(lblUserName);
    lv->addWidget(lblEmailAddress);
    v->addWidget(licensee);

    lblLicenseAgreement = new DialogLinkLabel("View the License Agreement", this);
    lblLicenseAgreement->setObjectName("lblLicenseAgreement");
    lblLicenseAgreement->setToolTip("Open the LICENSE.TXT file");
    // The licence link starts underlined, while the web links underline only under the mouse or
    // with focus; DialogLinkLabel's own hover and focus handling changes the underline from then
    // on.
    QFont underlined = lblLicenseAgreement->font();
    underlined.setUnderline(true);
    lblLicenseAgreement->setFont(underlined);
    v->addWidget(lblLicenseAgreement);

    v->addWidget(new QLabel("Have questions about tavlo?", this));
    lblInformation = AddWebLine(v, "General information at", std::string(kTavloWebSite) + "/",
                                "lblInformation", this);
    lblSupport = AddWebLine(v, "Support is available at", std::string(kTavloWebSite) + "/support",
                            "lblSupport", this);
    v->addWidget(Line("tavlo and Talquist are trademarks of Talquist.", this));
    v->addWidget(Line("Warning: This computer program is protected by copyright law and "
                      "international treaties. Unauthorized reproduction or distribution of this "
                      "program, or any portion of it, may result in severe civil and criminal "
                      "penalties.",
                      this));

    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    v->addLayout(buttons);
    // The dialog takes the layout's size hint and cannot be resized by the user.
    v->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnOK, &QPushButton::clicked, this, &TfrmAbout::accept);
    connect(lblLicenseAgreement, &DialogLinkLabel::clicked, this,
            &TfrmAbout::lblLicenseAgreementClick);
    // The lambdas read the member pointer when the click happens, so both links share one handler
    // that tells them apart by the label passed in.
    connect(lblInformation, &DialogLinkLabel::clicked, this, [this] { Label9Click(lblInformation); });
    connect(lblSupport, &DialogLinkLabel::clicked, this, [this] { Label9Click(lblSupport); });

    // Runs last, because it writes into labels that only exist once the layout above is built.
    FormCreate(firstName, lastName, email);
}

void TfrmAbout::FormCreate(const std::string &firstName, const std::string &lastName,
                           const std::string &email)
{
    // The names are joined with one space; when both are empty the label shows just that space.
    lblUserName->setText(QStringFromUtf8(firstName + " " + lastName));
    lblEmailAddress->setText(QStringFromUtf8(email));
    lblVersion->setText(QStringFromUtf8(VersionCaption()));
}

std::string TfrmAbout::VersionCaption()
{
    // When the module path is empty the lookup is skipped and the record keeps its default field
    // values, so the caption is still built, just without real numbers.
    TZqVersionInfoRec rec;
    const std::string self = GetModuleFileNameClean();
    if (!self.empty())
        GetFileVersionInfoRec(self, rec);
    return "(version " + rec.Major + "." + rec.Minor + "." + rec.Release + ", build " + rec.Build +
           ")";
}

void TfrmAbout::lblLicenseAgreementClick()
{
    // Does nothing when OpenLink has been cleared. The file name is resolved against ProgramFolder
    // by ProgramFilePath.
    if (OpenLink)
        OpenLink(ProgramFilePath(ProgramFolder, "license.txt"));
}

void TfrmAbout::Label9Click(DialogLinkLabel *label)
{
    // The clicked label's tooltip holds the full web address set by AddWebLine, so that address is
    // what gets opened.
    if (OpenLink && label != nullptr)
        OpenLink(Utf8FromQString(label->toolTip()));
}
