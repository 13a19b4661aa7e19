#pragma once
// The address book windows over the program's own vCard address book: the picker that fills the
// destination wells (To, Cc, Bcc, as the caller sets them up), the small entry editor behind its
// New and Edit buttons, and the choice among several entries that match one typed name.

#include <QDialog>

#include <string>
#include <vector>

#include "platform/mail_session.h"

class QLabel;
class QLayout;
class QLineEdit;
class QListWidget;
class QPushButton;

// Name and e-mail address of one address-book entry.
class TfrmAddressEntry : public QDialog {
    Q_OBJECT

public:
    explicit TfrmAddressEntry(const MailRecipient &entry, QWidget *parent = nullptr);
    // The entry with the typed name and address (the entry id kept).
    MailRecipient Entry() const;

    QLineEdit *eName = nullptr;
    QLineEdit *eAddress = nullptr;

private:
    MailRecipient m_entry;
};

// "Select ... recipients": the address book on the left, searchable; one list per destination
// well on the right. OK writes the wells back into the recipient table.
class TfrmAddressBook : public QDialog {
    Q_OBJECT

public:
    TfrmAddressBook(MailSession &session, MailRecipientTable &table, const AddressDialogSettings &settings,
                    QWidget *parent = nullptr);

    // Adds the selected address-book entries to well `well`.
    void AddSelectedTo(int well);
    // Removes the selected recipients from every well.
    void RemoveSelected();
    // Shows only the entries whose name or address holds the search text.
    void eSearchChange();
    // New entry: asks for it and saves it in the address book.
    void btnNewClick();
    // Edits the selected entry and saves it.
    void btnEditClick();
    // The wells' recipients back into the table (rows of kinds without a well are kept).
    void WriteTable();

    // Edits an entry; false when cancelled. Default: TfrmAddressEntry.
    std::function<bool(QWidget *parent, MailRecipient &entry)> editEntry;

    QLineEdit *eSearch = nullptr;
    QListWidget *lvEntries = nullptr;
    std::vector<QListWidget *> wells;
    std::vector<QPushButton *> wellButtons;
    QPushButton *btnRemove = nullptr;
    QPushButton *btnNew = nullptr;
    QPushButton *btnEdit = nullptr;

private:
    QLayout *BuildBookColumn();
    QWidget *BuildWells();
    void FillEntries();
    void AddToWell(int well, const MailRecipient &recipient);
    bool EditAndSave(MailRecipient &entry);

    MailSession &m_session;
    MailRecipientTable &m_table;
    AddressDialogSettings m_settings;
    std::vector<std::vector<MailRecipient>> m_wellRows;
};

// Shows the address book as the session's picker and offers a choice among several matching
// entries as its name chooser; the dialogs open over the active window.
void InstallAddressBookDialogs(MailSession &session);

// "Name <address>" as the lists show an entry ("Name (list)" for a distribution list).
QString AddressBookLine(const MailRecipient &entry);
