// The address book windows over the program's own address book, driven through the report
// e-mail window: picking into the kind of recipient the clicked button stands for, searching,
// adding and editing an entry, and choosing among entries that match one typed name.

#include <filesystem>
#include <fstream>
#include <functional>

#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/answerswin/send_report.h"
#include "engine/questionnaires/local_files.h"
#include "engine/settings/main_settings.h"
#include "app/sending/address_book_dialog.h"
#include "tests/platform/qt/fake_prompter.h"
#include "tests/questionnaire/model_fixture.h"
#include "tests/support/accessibility_checks.h"
#include "tests/support/mail_people.h"
#include "tests/support/temp_dir.h"
#include "tests/support/qt_app.h"

namespace {

// Answers the next modal dialog `T` once it is up (dialogs opened from dialogs included).
template <class T>
void WhenModal(std::function<void(T &)> answer)
{
    // The timer has no parent and an interval of zero, so it fires on every pass of the event
    // loop, including the loop a modal dialog runs while it is open, until a dialog of type T is
    // the active modal widget. It stops and schedules its own deletion before calling `answer`, so
    // it answers only once, even when `answer` opens a further dialog. A call must come before the
    // click that opens the dialog, because that click does not return until the dialog closes.
    auto *timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (auto *dlg = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(*dlg);
        }
    });
    timer->start();
}

void PressOk(QDialog &dlg)
{
    // This assumes the dialog has a button box with an Ok button. Clicking the button, rather than
    // calling accept(), runs the dialog's own handling of Ok, so a dialog that refuses its input
    // stays open.
    dlg.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
}

class AddressBookTest : public ModelTest {
protected:
    FakePrompter prompter;
    TempDir dir;
    // The address book starts with these three entries in this order, and the tests index into it:
    // Bob Jones is entry 2, and an entry added by New lands at index 3.
    MemoryMailSession session{{Person("Ann Smith", "ann@example.org"), Person("Anna Lee", "anna@example.org"),
                               Person("Bob Jones", "bob@example.org")}};
    std::unique_ptr<TfrmSendReport> window;

    void SetUp() override
    {
        TestApplication();
        // The dialogs are installed over `session` before the report window is built, so the
        // window's address book buttons open them over these entries.
        InstallAddressBookDialogs(session);
        m_survey->SetLanguageString(spTitle, "Lunch");
        m_survey->SaveToFile(dir.file("quiz.zqx"));
        // LoadReport reads the report from the saved questionnaire's companion file, so a small
        // HTML page is written there first.
        const std::string report = CompanionFileName(m_survey->FileName(), "rpt.htm");
        std::ofstream(report) << "<html><body><p>Report</p></body></html>";
        TSendReportDeps deps;
        deps.mailTransport = mtOutlook;
        deps.session = &session;
        window = std::make_unique<TfrmSendReport>(deps);
        window->RptFileName = report;
        window->ErptFileName = CompanionFileName(m_survey->FileName(), "erpt.htm");
        window->Survey = m_survey.get();
        window->LoadReport();
        window->FormActivate();
    }
};

TEST_F(AddressBookTest, EachButtonPicksIntoItsOwnKindAndSearchNarrowsTheList)
{
    // A name already in To shows up in the To well when the dialog opens, as the check on wells[0]
    // below expects.
    window->memToList->setPlainText("Ann Smith; ");
    WhenModal<TfrmAddressBook>([](TfrmAddressBook &dlg) {
        EXPECT_EQ(dlg.windowTitle(), "Select survey recipients");
        ASSERT_EQ(dlg.wells.size(), 3u);
        EXPECT_EQ(dlg.wells[0]->count(), 1);  // the To box's entry is there already
        // The search is typed in capitals and still keeps Bob Jones alone visible, so matching
        // ignores case. The loop counts only the entries that are not hidden.
        dlg.eSearch->setText("JON");
        int shown = 0;
        for (int i = 0; i < dlg.lvEntries->count(); ++i)
            shown += dlg.lvEntries->item(i)->isHidden() ? 0 : 1;
        EXPECT_EQ(shown, 1);
        // Enter in the search box takes the first match into the well of the clicked button.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(dlg.eSearch, &enter);
        // The clicked button was BCC, so the match goes into the third well, and only the BCC box
        // of the window changes.
        EXPECT_EQ(dlg.wells[2]->count(), 1);
        PressOk(dlg);
    });
    window->btnBCC->click();
    EXPECT_EQ(window->memToList->toPlainText(), "Ann Smith; ");
    EXPECT_EQ(window->memCCList->toPlainText(), "");
    EXPECT_EQ(window->memBCCList->toPlainText(), "Bob Jones; ");
    // The streamed text is only built when the expectation fails, and calls[0] then exists.
    EXPECT_TRUE(prompter.calls.empty()) << QString::fromStdU16String(prompter.calls[0].text).toStdString();
}

TEST_F(AddressBookTest, NewAndEditedEntriesAreKeptAndCanBePicked)
{
    WhenModal<TfrmAddressBook>([](TfrmAddressBook &book) {
        // No entry matches this search, and New starts its entry with the searched text as the
        // address.
        book.eSearch->setText("zoe@example.fr");
        WhenModal<TfrmAddressEntry>([](TfrmAddressEntry &entry) {
            EXPECT_EQ(entry.eAddress->text(), "zoe@example.fr");  // what was searched for
            entry.eName->setText("Zo\u00e9 Martin");
            PressOk(entry);
        });
        book.btnNew->click();
        // The new entry goes into the Cc well. The window's CC box then gets its display name, not
        // its address.
        book.wellButtons[1]->click();  // Cc

        book.eSearch->setText("Bob");
        WhenModal<TfrmAddressEntry>([](TfrmAddressEntry &entry) {
            entry.eAddress->setText("robert@example.org");
            PressOk(entry);
        });
        // Edit changes Bob's address in place: book[2] keeps his name, and the book still holds
        // four entries.
        book.btnEdit->click();
        book.wellButtons[0]->click();  // To
        PressOk(book);
    });
    window->btnCC->click();
    EXPECT_EQ(window->memCCList->toPlainText(), "Zo\u00e9 Martin; ");
    EXPECT_EQ(window->memToList->toPlainText(), "Bob Jones; ");
    const std::vector<MailRecipient> &book = session.AddressBook();
    ASSERT_EQ(book.size(), 4u);
    EXPECT_EQ(book[2].emailAddress, "robert@example.org");
    // The name is stored as UTF-8 bytes, the same é the dialog showed.
    EXPECT_EQ(book[3].displayName, "Zo\xC3\xA9 Martin");
    EXPECT_EQ(book[3].emailAddress, "zoe@example.fr");
}

TEST_F(AddressBookTest, AnEntryWithABadAddressIsRefusedAndAskedAgain)
{
    WhenModal<TfrmAddressBook>([this](TfrmAddressBook &book) {
        WhenModal<TfrmAddressEntry>([this](TfrmAddressEntry &entry) {
            entry.eName->setText("Nobody");
            entry.eAddress->setText("not an address");
            // The address fails the check, so the entry dialog stays open and the prompter is
            // called exactly once with the refusal.
            PressOk(entry);  // refused: the dialog stays up
            EXPECT_TRUE(entry.isVisible());
            ASSERT_EQ(prompter.calls.size(), 1u);
            EXPECT_EQ(prompter.calls[0].text, u"not an address is not a valid e-mail address.");
            entry.reject();
        });
        book.btnNew->click();
        // Cancelling both dialogs leaves the book at three entries and the To box as it was.
        book.reject();
    });
    window->btnTo->click();
    EXPECT_EQ(session.AddressBook().size(), 3u);
    EXPECT_EQ(window->memToList->toPlainText(), "");
}

// A screen reader hears a name for every control of the picker, of the entry editor behind its
// New button and of the choice among matching names.
TEST_F(AddressBookTest, EveryControlHasAName)
{
    QStringList book, entry, choice;
    WhenModal<TfrmAddressBook>([&](TfrmAddressBook &dlg) {
        WhenModal<TfrmAddressEntry>([&](TfrmAddressEntry &e) {
            entry = UnnamedControls(&e);
            e.reject();
        });
        book = UnnamedControls(&dlg);
        dlg.btnNew->click();
        dlg.reject();
    });
    window->btnTo->click();
    EXPECT_EQ(book, QStringList());
    EXPECT_EQ(entry, QStringList());

    // Sending with a bare name in To makes the window match it against the session's entries. Two
    // matches bring up a QInputDialog, which is checked for unnamed controls before being
    // cancelled.
    session.Logon();
    window->memToList->setPlainText("Ann");
    WhenModal<QInputDialog>([&](QInputDialog &dlg) {
        choice = UnnamedControls(&dlg);
        dlg.reject();
    });
    window->aSendExecute();
    EXPECT_EQ(choice, QStringList());
}

// "Ann" fits both Ann Smith and Anna Lee: the user picks, nobody is dropped.
TEST_F(AddressBookTest, ANameMatchingSeveralEntriesIsOfferedAsAChoice)
{
    session.Logon();
    window->memToList->setPlainText("Ann");
    WhenModal<QInputDialog>([](QInputDialog &dlg) {
        EXPECT_NE(dlg.labelText().indexOf("\"Ann\""), -1);
        ASSERT_EQ(dlg.comboBoxItems(),
                  (QStringList{"Ann Smith <ann@example.org>", "Anna Lee <anna@example.org>"}));
        // Choosing one combo item and accepting sends to that entry only; the other match is
        // neither added nor dropped silently.
        dlg.setTextValue("Anna Lee <anna@example.org>");
        dlg.accept();
    });
    window->aSendExecute();
    ASSERT_EQ(session.sent.size(), 1u);
    ASSERT_EQ(session.sent[0].recipients.size(), 1u);
    EXPECT_EQ(session.sent[0].recipients[0].emailAddress, "anna@example.org");
}

}  // namespace
