/*
 * Tests the message box helpers in two ways. FakePrompter registers itself as the prompter for as
 * long as it lives, so the helpers' calls can be checked for caption, text and flags.
 * QtMessagePrompter shows a real QMessageBox. Because ShowMessageBox blocks in the box's modal
 * loop, each of those tests first queues a zero-delay single-shot timer. The timer fires inside
 * that loop, finds the active modal widget, records what it shows, then clicks a button or closes
 * the box to let the call return.
 */
#include "platform/qt/message_boxes.h"

#include "fake_prompter.h"
#include "tests/support/qt_app.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

TEST(MessageBoxes, ErrorAndInformationHaveTheirCaptionsAndIcons)
{
    // ShowError and ShowInformation take UTF-8 text, which arrives at the prompter decoded to
    // UTF-16 under a fixed caption with OK and the matching icon.
    FakePrompter prompter;
    ShowError("Could not open \xE2\x80\x9Cx\xE2\x80\x9D");
    ShowInformation("Done.");
    ASSERT_EQ(prompter.calls.size(), 2u);
    EXPECT_EQ(prompter.calls[0].caption, u"Error");
    EXPECT_EQ(prompter.calls[0].text, u"Could not open \u201Cx\u201D"); // UTF-8 decoded
    EXPECT_EQ(prompter.calls[0].flags, unsigned(mbOK | mbIconError));
    EXPECT_EQ(prompter.calls[1].caption, u"Information");
    EXPECT_EQ(prompter.calls[1].flags, unsigned(mbOK | mbIconInformation));
}

// However a message got this long, the box gets a readable beginning of it, marked as cut, and
// every message of ordinary length whole.
TEST(MessageBoxes, AHugeMessageReachesTheBoxCut)
{
    // The 5,000,000-character message must reach the box as its own beginning, under 50,000 code
    // units and ending in an ellipsis. The 1500-character message must arrive whole, so the cut
    // lies somewhere between those two lengths.
    FakePrompter prompter;
    ShowError("Failed:\r\n\r\n" + std::string(5'000'000, 'x'));
    const std::string ordinary(1500, 'y');
    ShowInformation(ordinary);
    ASSERT_EQ(prompter.calls.size(), 2u);
    const std::u16string &cut = prompter.calls[0].text;
    EXPECT_EQ(cut.rfind(u"Failed:\r\n\r\nxxx", 0), 0u);
    EXPECT_LT(cut.size(), 50'000u);
    EXPECT_EQ(cut.back(), u'\u2026');
    EXPECT_EQ(prompter.calls[1].text, std::u16string(1500, u'y'));
}

TEST(MessageBoxes, YesNoQuestionsChooseTheirDefaultAndReportYes)
{
    struct Case {
        bool defaultYes;
        int answer;
        bool result;
        unsigned flags;
    };
    // A default of No adds mbDefButton2. The result is true only when the answer is idYes.
    const Case cases[] = {
        {true, idYes, true, mbYesNo | mbIconQuestion},
        {true, idNo, false, mbYesNo | mbIconQuestion},
        {false, idYes, true, mbYesNo | mbIconQuestion | mbDefButton2},
        {false, idNo, false, mbYesNo | mbIconQuestion | mbDefButton2},
    };
    for (const Case &c : cases) {
        // A new prompter per case starts with no recorded calls and unregisters itself at the end
        // of the iteration.
        FakePrompter prompter;
        prompter.answer = c.answer;
        EXPECT_EQ(AskYesNo("Delete?", c.defaultYes, "Confirm Delete"), c.result);
        // The wide overload must pass its text through unchanged, including a character that takes
        // a surrogate pair.
        EXPECT_EQ(AskYesNoW(u"L\u00F6schen? \U0001F5D1", c.defaultYes, u"Best\u00E4tigen"), c.result);
        ASSERT_EQ(prompter.calls.size(), 2u);
        EXPECT_EQ(prompter.calls[0].caption, u"Confirm Delete");
        EXPECT_EQ(prompter.calls[0].flags, c.flags);
        EXPECT_EQ(prompter.calls[1].text, u"L\u00F6schen? \U0001F5D1");
        EXPECT_EQ(prompter.calls[1].caption, u"Best\u00E4tigen");
        EXPECT_EQ(prompter.calls[1].flags, c.flags);
    }
}

// The real prompter: the box shows the wanted buttons, default button and caption, and
// pressing the default button gives its id.
TEST(QtMessagePrompter, ShowsTheDefaultButtonAndReturnsTheChoice)
{
    TestApplication();
    struct Case {
        unsigned flags;
        QMessageBox::StandardButton expectedDefault;
        int result;
    };
    // With no default flag the first button is the default. mbDefButton2 selects the second, and
    // mbDefButton3 with three buttons selects Cancel.
    const Case cases[] = {
        {mbYesNo | mbIconQuestion, QMessageBox::Yes, idYes},
        {mbYesNo | mbIconQuestion | mbDefButton2, QMessageBox::No, idNo},
        {mbOK | mbIconError, QMessageBox::Ok, idOK},
        {mbYesNoCancel | mbDefButton3, QMessageBox::Cancel, idCancel},
    };
    for (const Case &c : cases) {
        QString seenCaption;
        QMessageBox::StandardButton seenDefault = QMessageBox::NoButton;
        QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
        // A zero delay runs the lambda once the modal loop starts. A failed ASSERT inside it
        // returns only from the lambda.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seenCaption = box->windowTitle();
            seenIcon = box->icon();
            seenDefault = box->standardButton(box->defaultButton());
            // Clicking the default button ends the modal loop, so ShowMessageBox returns that
            // button's id.
            box->defaultButton()->click();
        });
        QtMessagePrompter prompter;
        EXPECT_EQ(prompter.ShowMessageBox(u"Text", u"Caption \u00E9", c.flags), c.result);
        // The UTF-16 caption must show as the same text built here from UTF-8.
        EXPECT_EQ(seenCaption, QString::fromUtf8("Caption \xC3\xA9"));
        EXPECT_EQ(seenDefault, c.expectedDefault);
        // The last case has no icon flag, so the box is expected to show no icon.
        const QMessageBox::Icon expectedIcon = (c.flags & 0xF0) == mbIconError      ? QMessageBox::Critical
                                               : (c.flags & 0xF0) == mbIconQuestion ? QMessageBox::Question
                                                                                    : QMessageBox::NoIcon;
        EXPECT_EQ(seenIcon, expectedIcon);
    }
}

TEST(QtMessagePrompter, ABoxClosedWithoutAButtonAnswersNo)
{
    TestApplication();
    // Closing the box leaves no button chosen, and a Yes/No box then answers idNo.
    QTimer::singleShot(0, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
    QtMessagePrompter prompter;
    EXPECT_EQ(prompter.ShowMessageBox(u"Delete?", u"Confirm", mbYesNo | mbIconQuestion), idNo);
}

// A message that starts like markup (a service's reply, a file name) is shown as written.
TEST(QtMessagePrompter, MessagesAreShownAsPlainText)
{
    TestApplication();
    // The format starts as AutoText, so the check only passes if the box was switched to plain
    // text.
    Qt::TextFormat seenFormat = Qt::AutoText;
    QString seenText;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seenFormat = box->textFormat();
        seenText = box->text();
        box->defaultButton()->click();
    });
    QtMessagePrompter prompter;
    // The message looks like markup, and it must be shown exactly as written, not rendered.
    prompter.ShowMessageBox(u"<b>Server</b> said <img src=x>", u"Error", mbOK | mbIconError);
    EXPECT_EQ(seenFormat, Qt::PlainText);
    EXPECT_EQ(seenText, QString("<b>Server</b> said <img src=x>"));
}

// The program's texts break lines the old way ("\r\r", "\r\n"); a screen reader would read the
// raw characters. The box and what it tells assistive tools break lines with "\n".
TEST(QtMessagePrompter, LineBreaksReachTheScreenReaderPlain)
{
    // "\r\r" becomes two newlines, "\r\n" becomes one, and a lone trailing "\r" becomes "\n". The
    // same text must also reach assistive tools through the label's accessible name.
    TestApplication();
    const struct {
        std::u16string text;
        QString shown;
    } cases[] = {
        {u"Save the changes to:\r\rDraft?", "Save the changes to:\n\nDraft?"},
        {u"One\r\n\r\nTwo", "One\n\nTwo"},
        {u"One\nTwo\r", "One\nTwo\n"},
    };
    for (const auto &c : cases) {
        QString seenText, heard;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seenText = box->text();
            // If the label or its accessible interface cannot be found, heard stays empty and the
            // check below fails.
            if (auto *label = box->findChild<QLabel *>("qt_msgbox_label"))
                if (QAccessibleInterface *a = QAccessible::queryAccessibleInterface(label))
                    heard = a->text(QAccessible::Name);
            box->defaultButton()->click();
        });
        QtMessagePrompter prompter;
        prompter.ShowMessageBox(c.text, u"Confirm changes", mbYesNoCancel | mbIconQuestion);
        EXPECT_EQ(seenText, c.shown);
        EXPECT_EQ(heard, c.shown);
    }
}


// A command that fails shows its error in the standard box and reports that it did not finish;
// one that finishes shows nothing. Member functions get their object and arguments.
TEST(MessageBoxes, RunShowingErrorShowsWhatAHandlerThrows)
{
    // Open throws when given an empty name and otherwise records the name, so both outcomes can be
    // driven through one member function.
    struct Window {
        std::string done;
        void Open(const std::string &name)
        {
            if (name.empty())
                throw std::runtime_error("No file name was given.");
            done = name;
        }
    } window;
    FakePrompter prompter;
    // A call that finishes returns true and shows nothing. A call that throws returns false and
    // shows the exception's message in an error box.
    EXPECT_TRUE(RunShowingError(&Window::Open, &window, std::string("a.zqx")));
    EXPECT_EQ(window.done, "a.zqx");
    EXPECT_TRUE(prompter.calls.empty());
    EXPECT_FALSE(RunShowingError(&Window::Open, &window, std::string()));
    // A callable with no arguments is accepted as well as a member function with its object and
    // arguments.
    EXPECT_FALSE(RunShowingError([] { throw std::runtime_error("Lambda failed."); }));
    ASSERT_EQ(prompter.calls.size(), 2u);
    EXPECT_EQ(prompter.calls[0].caption, u"Error");
    EXPECT_EQ(prompter.calls[0].text, u"No file name was given.");
    EXPECT_EQ(prompter.calls[0].flags, unsigned(mbOK | mbIconError));
    EXPECT_EQ(prompter.calls[1].text, u"Lambda failed.");
}
