#pragma once
// The small dialogs the report e-mail window asks with: which box the invitation's recipients
// go into, and the file of the report's background picture.

#include <functional>

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

// The Recipients dialog: 1 to put the invitation's recipients into To, 2 Cc, 3 Bcc, 0 none
// (also when cancelled).
int AskAddRecipientsDialog(QWidget *parent);

// The picture types a mail reader shows as a page background, as an open-file dialog filter.
extern const char *const kPictureFilter;

// The open-file dialog (parent, title, start file, filter); empty when cancelled.
QString ChoosePictureFile(QWidget *parent, const QString &title, const QString &start, const QString &filter);

// Asks for the file of the report's background picture.
class TfrmBGPicture : public QDialog {
    Q_OBJECT

public:
    explicit TfrmBGPicture(QWidget *parent = nullptr);

    // Offers the picture files, starting at the file in eFileName, and puts the chosen one there.
    void btnBrowseClick();

    // The open-file dialog (parent, title, start file, filter); empty when cancelled.
    std::function<QString(QWidget *, const QString &, const QString &, const QString &)> chooseFile;

    QLineEdit *eFileName = nullptr;
    QPushButton *btnBrowse = nullptr;
};

// Edits the background picture's file name in TfrmBGPicture; false when cancelled.
bool AskBackgroundPictureDialog(QWidget *parent, QString &fileName);
