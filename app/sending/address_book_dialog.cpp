/*
 * Implements the address book picker and a small one-entry editor, and installs the picker and a
 * name chooser into the mail session. The picker shows the session's address book on the left,
 * filtered by a search box, and one "well" list per recipient kind on the right. Each well's list
 * items mirror a vector in m_wellRows row for row, and every add or remove changes both together.
 * Wells start from the matching rows of the recipient table and are written back only on OK. Rows
 * of kinds that have no well are kept. Entries are edited through editEntry and saved to the
 * session; a failed save reopens the editor.
 */
#include "app/sending/address_book_dialog.h"

#include <algorithm>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/sys_utils.h"
#include "platform/qt/message_boxes.h"
#include "platform/qt/qt_strings.h"

namespace {

// Index into the address book (entries) or into a well's rows, kept on each list item.
constexpr int kIndexRole = Qt::UserRole;

// The default editEntry: runs the entry dialog modally and writes back only on OK, so a cancel
// leaves `entry` as it was.
bool EditEntryDialog(QWidget *parent, MailRecipient &entry)
{
    TfrmAddressEntry dlg(entry, parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    entry = dlg.Entry();
    return true;
}

}  // namespace

// Lists get " (list)" and no address. A user's address is left out when it is empty or equal to
// the name, so the line is never "X <X>".
QString AddressBookLine(const MailRecipient &entry)
{
    if (entry.displayType == kDisplayDistList || entry.displayType == kDisplayPrivateDistList)
        return QStringFromUtf8(entry.displayName) + " (list)";
    if (entry.emailAddress.empty() || entry.emailAddress == entry.displayName)
        return QStringFromUtf8(entry.displayName);
    return QStringFromUtf8(entry.displayName) + " <" + QStringFromUtf8(entry.emailAddress) + ">";
}

// ---- one entry ----------------------------------------------------------------------------------

TfrmAddressEntry::TfrmAddressEntry(const MailRecipient &entry, QWidget *parent) : QDialog(parent), m_entry(entry)
{
    setObjectName("frmAddressEntry");
    // An empty entryId marks an entry not yet saved in the address book.
    setWindowTitle(entry.entryId.empty() ? "New Address Book Entry" : "Edit Address Book Entry");
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    eName = new QLineEdit(QStringFromUtf8(entry.displayName));
    eName->setObjectName("eName");
    eAddress = new QLineEdit(QStringFromUtf8(entry.emailAddress));
    eAddress->setObjectName("eAddress");
    form->addRow("&Name:", eName);
    form->addRow("&E-mail address:", eAddress);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // OK closes the dialog only when the trimmed address passes IsValidEmail; otherwise the dialog
    // stays open with the focus on the address.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // The address is what mail goes to: a wrong one is said now, not after sending.
        if (!IsValidEmail(Utf8FromQString(eAddress->text().trimmed()))) {
            ShowError(Utf8FromQString(eAddress->text().trimmed()) + " is not a valid e-mail address.");
            eAddress->setFocus();
            return;
        }
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(380, sizeHint().height());
}

MailRecipient TfrmAddressEntry::Entry() const
{
    // Starts from the entry given, so fields the dialog does not show (entryId, display and
    // recipient type) carry through unchanged.
    MailRecipient e = m_entry;
    e.displayName = Utf8FromQString(eName->text().trimmed());
    e.emailAddress = e.smtpAddress = Utf8FromQString(eAddress->text().trimmed());
    // A nameless entry is shown under its address.
    if (e.displayName.empty())
        e.displayName = e.emailAddress;
    return e;
}

// ---- the picker ---------------------------------------------------------------------------------

TfrmAddressBook::TfrmAddressBook(MailSession &session, MailRecipientTable &table,
                                 const AddressDialogSettings &settings, QWidget *parent)
    : QDialog(parent), editEntry(EditEntryDialog), m_session(session), m_table(table), m_settings(settings)
{
    setObjectName("frmAddressBook");
    setWindowTitle(QStringFromUtf8(settings.caption));
    // Without captions there is a single "To" well.
    if (m_settings.wellCaptions.empty()) {
        m_settings.wellCaptions = {"To"};
        m_settings.wellTypes = {kRecipientTo};
    }
    // Pads with kRecipientTo (or truncates) so every caption has a type at the same index.
    m_settings.wellTypes.resize(m_settings.wellCaptions.size(), kRecipientTo);
    // Captions are never empty here, so the clamp range is valid.
    m_settings.defaultWell = std::clamp(m_settings.defaultWell, 0, static_cast<int>(m_settings.wellCaptions.size()) - 1);

    auto *layout = new QVBoxLayout(this);
    auto *columns = new QHBoxLayout;
    layout->addLayout(columns, 1);
    columns->addLayout(BuildBookColumn(), 1);
    columns->addWidget(BuildWells(), 1);
    // Enter adds what was searched for to the clicked kind; it never opens the entry editor. (A
    // default button must be in the dialog already when it is made the default.)
    for (QPushButton *b : {btnNew, btnEdit, btnRemove})
        b->setAutoDefault(false);
    // Needs wellButtons, which BuildWells filled above; it must come after that call.
    wellButtons[static_cast<std::size_t>(m_settings.defaultWell)]->setDefault(true);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Cancel never touches the table; only OK writes the wells back.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        WriteTable();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(eSearch, &QLineEdit::textChanged, this, [this] { eSearchChange(); });
    connect(lvEntries, &QListWidget::itemActivated, this, [this] { AddSelectedTo(m_settings.defaultWell); });
    connect(btnRemove, &QPushButton::clicked, this, [this] { RemoveSelected(); });
    connect(btnNew, &QPushButton::clicked, this, [this] { btnNewClick(); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { btnEditClick(); });

    // The table's rows that have a well start out in it, in table order.
    for (const MailRecipient &row : m_table.Rows()) {
        // A row goes to the first well of its type; when two wells share a type, the later one
        // starts empty.
        const auto it = std::find(m_settings.wellTypes.begin(), m_settings.wellTypes.end(), row.recipientType);
        if (it != m_settings.wellTypes.end())
            AddToWell(static_cast<int>(it - m_settings.wellTypes.begin()), row);
    }
    // Runs after the wells exist; it also applies the (empty) search filter.
    FillEntries();
    eSearch->setFocus();
    resize(640, 420);
}

QLayout *TfrmAddressBook::BuildBookColumn()
{
    auto *left = new QVBoxLayout;
    eSearch = new QLineEdit;
    eSearch->setObjectName("eSearch");
    eSearch->setPlaceholderText("Type a name or address");
    auto *searchLabel = new QLabel("&Search:");
    searchLabel->setBuddy(eSearch);
    left->addWidget(searchLabel);
    left->addWidget(eSearch);
    lvEntries = new QListWidget;
    lvEntries->setObjectName("lvEntries");
    // The Search label names the box above; the list needs its own name.
    lvEntries->setAccessibleName("Address Book");
    lvEntries->setSelectionMode(QAbstractItemView::ExtendedSelection);
    left->addWidget(lvEntries, 1);
    auto *entryButtons = new QHBoxLayout;
    btnNew = new QPushButton("&New Entry...");
    btnNew->setObjectName("btnNew");
    btnEdit = new QPushButton("&Edit Entry...");
    btnEdit->setObjectName("btnEdit");
    entryButtons->addWidget(btnNew);
    entryButtons->addWidget(btnEdit);
    entryButtons->addStretch();
    left->addLayout(entryButtons);
    return left;
}

QWidget *TfrmAddressBook::BuildWells()
{
    auto *right = new QGroupBox(
        QStringFromUtf8(m_settings.wellsTitle.empty() ? std::string("Send to...") : m_settings.wellsTitle));
    auto *grid = new QGridLayout(right);
    // One row vector per caption, so index w names the same well in wells, wellButtons and
    // m_wellRows.
    m_wellRows.resize(m_settings.wellCaptions.size());
    for (std::size_t i = 0; i < m_settings.wellCaptions.size(); ++i) {
        const int well = static_cast<int>(i);
        auto *button = new QPushButton(QStringFromUtf8(m_settings.wellCaptions[i]) + " ->");
        button->setObjectName("btnWell" + QString::number(well));
        auto *list = new QListWidget;
        list->setObjectName("lvWell" + QString::number(well));
        list->setAccessibleName(QStringFromUtf8(m_settings.wellCaptions[i]));
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        grid->addWidget(button, well, 0, Qt::AlignTop);
        grid->addWidget(list, well, 1);
        wells.push_back(list);
        wellButtons.push_back(button);
        // `well` is captured by value, so each button adds to its own well.
        connect(button, &QPushButton::clicked, this, [this, well] { AddSelectedTo(well); });
    }
    btnRemove = new QPushButton("&Remove");
    btnRemove->setObjectName("btnRemove");
    grid->addWidget(btnRemove, static_cast<int>(wells.size()), 1, Qt::AlignLeft);
    return right;
}

void TfrmAddressBook::FillEntries()
{
    lvEntries->clear();
    const std::vector<MailRecipient> &book = m_session.AddressBook();
    for (std::size_t i = 0; i < book.size(); ++i) {
        auto *item = new QListWidgetItem(AddressBookLine(book[i]), lvEntries);
        // Items are hidden by the filter but never reordered, so this role maps any item back to
        // its address book entry.
        item->setData(kIndexRole, static_cast<int>(i));
    }
    eSearchChange();
}

void TfrmAddressBook::eSearchChange()
{
    const QString text = eSearch->text().trimmed();
    QListWidgetItem *first = nullptr;
    for (int i = 0; i < lvEntries->count(); ++i) {
        QListWidgetItem *item = lvEntries->item(i);
        // Matching is case-insensitive on the whole shown line, so a name or an address fragment
        // both match; empty text shows everything.
        const bool shown = text.isEmpty() || item->text().contains(text, Qt::CaseInsensitive);
        item->setHidden(!shown);
        if (shown && !first)
            first = item;
    }
    // Typing and pressing Enter takes the first match, as a mail program's address book does.
    if (!text.isEmpty() && first)
        lvEntries->setCurrentItem(first);
}

void TfrmAddressBook::AddToWell(int well, const MailRecipient &recipient)
{
    MailRecipient row = recipient;
    // The row takes the well's recipient type, whatever type the book entry had.
    row.recipientType = m_settings.wellTypes[static_cast<std::size_t>(well)];
    std::vector<MailRecipient> &rows = m_wellRows[static_cast<std::size_t>(well)];
    // The same entry twice in one well would mean two messages to one person.
    const bool already = std::any_of(rows.begin(), rows.end(), [&](const MailRecipient &r) {
        // Entries with an entryId are compared by it; entries without one are compared by display
        // name.
        return !row.entryId.empty() ? r.entryId == row.entryId : r.displayName == row.displayName;
    });
    if (already)
        return;
    rows.push_back(row);
    // Appended to the row vector and the list together, keeping row i and item i the same
    // recipient.
    wells[static_cast<std::size_t>(well)]->addItem(AddressBookLine(row));
}

void TfrmAddressBook::AddSelectedTo(int well)
{
    const std::vector<MailRecipient> &book = m_session.AddressBook();
    QList<QListWidgetItem *> chosen = lvEntries->selectedItems();
    // With nothing selected, the visible current item is used, so typing and pressing a well
    // button adds the first match.
    if (chosen.isEmpty() && lvEntries->currentItem() && !lvEntries->currentItem()->isHidden())
        chosen.append(lvEntries->currentItem());
    for (QListWidgetItem *item : chosen) {
        const int index = item->data(kIndexRole).toInt();
        // Hidden items are skipped even when selected, and the stored index is range-checked
        // against the book.
        if (!item->isHidden() && index >= 0 && index < static_cast<int>(book.size()))
            AddToWell(well, book[static_cast<std::size_t>(index)]);
    }
}

void TfrmAddressBook::RemoveSelected()
{
    for (std::size_t w = 0; w < wells.size(); ++w) {
        // Walks backwards so removing one row does not shift the indexes still to visit; item and
        // row are removed at the same index.
        for (int i = wells[w]->count() - 1; i >= 0; --i) {
            if (!wells[w]->item(i)->isSelected())
                continue;
            delete wells[w]->takeItem(i);
            m_wellRows[w].erase(m_wellRows[w].begin() + i);
        }
    }
}

bool TfrmAddressBook::EditAndSave(MailRecipient &entry)
{
    // Returns false only when the user cancels the editor; until then each failed save reopens it.
    while (editEntry(this, entry)) {
        // A failed save asks again, with what was typed.
        if (RunShowingError([&] { m_session.SaveAddressBookEntry(entry); }))
            return true;
    }
    return false;
}

void TfrmAddressBook::btnNewClick()
{
    MailRecipient entry;
    const QString typed = eSearch->text().trimmed();
    // Typed search text pre-fills the new entry: as its address when it is a valid e-mail,
    // otherwise as its name.
    if (IsValidEmail(Utf8FromQString(typed)))
        entry.emailAddress = Utf8FromQString(typed);
    else
        entry.displayName = Utf8FromQString(typed);
    if (!EditAndSave(entry))
        return;
    // The search is cleared so the refilled list shows the new entry unfiltered.
    eSearch->clear();
    FillEntries();
    // Makes current the refilled row whose entryId equals the saved entry's.
    for (int i = 0; i < lvEntries->count(); ++i)
        if (m_session.AddressBook()[static_cast<std::size_t>(lvEntries->item(i)->data(kIndexRole).toInt())].entryId == entry.entryId)
            lvEntries->setCurrentRow(i);
}

void TfrmAddressBook::btnEditClick()
{
    QListWidgetItem *item = lvEntries->currentItem();
    if (!item)
        return;
    const int index = item->data(kIndexRole).toInt();
    // at() throws on an index outside the book. Only plain users (kDisplayUser) are edited here.
    MailRecipient entry = m_session.AddressBook().at(static_cast<std::size_t>(index));
    if (entry.displayType != kDisplayUser) {
        ShowInformation("Lists are changed in the address book file itself.");
        return;
    }
    if (!EditAndSave(entry))
        return;
    // Recipients already picked from this entry follow the change.
    for (std::size_t w = 0; w < wells.size(); ++w)
        for (std::size_t r = 0; r < m_wellRows[w].size(); ++r)
            if (m_wellRows[w][r].entryId == entry.entryId) {
                // The well's recipient type is kept while every other field takes the edited
                // values.
                const int type = m_wellRows[w][r].recipientType;
                m_wellRows[w][r] = entry;
                m_wellRows[w][r].recipientType = type;
                wells[w]->item(static_cast<int>(r))->setText(AddressBookLine(entry));
            }
    FillEntries();
    // Restores the current row by its book index after the refill.
    lvEntries->setCurrentRow(index);
}

void TfrmAddressBook::WriteTable()
{
    // Kept rows come first, then each well's rows in well order. For example, a table of To B then
    // Cc C with only a To well is written back as Cc C then To B.
    std::vector<MailRecipient> rows;
    // Rows of kinds that have no well here are not the dialog's to drop.
    for (const MailRecipient &row : m_table.Rows())
        if (std::find(m_settings.wellTypes.begin(), m_settings.wellTypes.end(), row.recipientType) ==
            m_settings.wellTypes.end())
            rows.push_back(row);
    for (const std::vector<MailRecipient> &well : m_wellRows)
        rows.insert(rows.end(), well.begin(), well.end());
    m_table.Rows() = rows;
}

// ---- installing -----------------------------------------------------------------------------------

void InstallAddressBookDialogs(MailSession &session)
{
    // The picker ignores its first argument and shows the dialog over the active window; it
    // reports true only on OK.
    MailSession *s = &session;
    session.SetAddressPicker([s](const std::vector<MailRecipient> &, MailRecipientTable &table,
                                 const AddressDialogSettings &settings) {
        TfrmAddressBook dlg(*s, table, settings, QApplication::activeWindow());
        return dlg.exec() == QDialog::Accepted;
    });
    session.SetNameChooser([](const std::string &name, const std::vector<MailRecipient> &matches,
                              const std::string &caption) {
        // Items are built in the order of `matches`, so a position in the list is an index into
        // `matches`.
        QStringList items;
        for (const MailRecipient &m : matches)
            items << AddressBookLine(m);
        bool ok = false;
        const QString picked = QInputDialog::getItem(
            QApplication::activeWindow(), QStringFromUtf8(caption),
            "\"" + QStringFromUtf8(name) + "\" matches more than one address book entry. Which one did you mean?", items, 0,
            false, &ok);
        // The index of the picked line, or -1 when cancelled. Two identical lines resolve to the
        // first of them.
        return ok ? static_cast<int>(items.indexOf(picked)) : -1;
    });
}
