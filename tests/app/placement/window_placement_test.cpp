// Every window that remembers where it was (main window, editor, Options, report e-mail window),
// opened and closed again and again under a window manager that frames windows as a desktop
// does: left alone it opens where it was, its frame to the pixel; moved, it opens where it was
// moved to. The test runs its own X server and openbox, so the frames are real.

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include <QApplication>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRadioButton>
#include <QRect>
#include <QWidget>
#include <QWindow>
#include <QtTest/QTest>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include "app/answerswin/send_report.h"
#include "app/dialogs/options.h"
#include "engine/settings/settings_keys.h"
#include "tests/app/scenario/scenario_fixture.h"
#include "tests/support/framed_display.h"
#include "tests/support/qt_printers.h"

namespace {

const char *const kTitle = "Harvest Fair Feedback";

// Opens a window as the user does, hands it to `seen` once it is on the screen, and closes it
// again as the user does.
using Visit = std::function<void(const std::function<void(QWidget &)> &seen)>;

// While it lives, each window that is shown is reported, at its first move once it has its frame,
// in passing at the top left corner of the screen and then where it is: a window manager that
// builds the frame at the corner before it moves it into place makes X tell the program so now
// and then.
class PassingReports : public QObject {
public:
    PassingReports() { qApp->installEventFilter(this); }
    ~PassingReports() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Every event of the program passes here, some to objects half made or half gone: look
        // no further than the event's type unless it is a window's move.
        if (event->type() != QEvent::Move || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (!w->isWindow() || !w->isVisible() || !w->windowHandle() || w->frameGeometry() == w->geometry() ||
            m_reported.contains(w))
            return false;
        m_reported.append(w);
        QWindow *window = w->windowHandle();
        const QRect where = window->geometry();
        QWindowSystemInterface::handleGeometryChange<QWindowSystemInterface::SynchronousDelivery>(
            window, QRect(QPoint(0, 0), where.size()));
        QWindowSystemInterface::handleGeometryChange<QWindowSystemInterface::SynchronousDelivery>(window, where);
        return false;
    }

private:
    QList<QPointer<QWidget>> m_reported;
};

class WindowPlacement : public ScenarioTest {
protected:
    static void SetUpTestSuite()
    {
        // Once for the whole program: the application lives on the display it started on.
        if (display || !displayError.empty())
            return;
        try {
            display = new FramedDisplay(std::string(std::getenv("HOME")) + "/framed-display");
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        } catch (const std::exception &e) {
            displayError = e.what();
        }
    }

    void SetUp() override
    {
        if (!display)
            GTEST_SKIP() << "No X display with a window manager for this test: " << displayError;
        ScenarioTest::SetUp();
    }

    // The window's frame: where the window system put it, title bar and borders included. Waits
    // until the window has its frame and, when `expected` is given, until the frame is there;
    // nothing when it does not come.
    static std::optional<QPoint> FramePosition(QWidget &window, std::optional<QPoint> expected)
    {
        const auto framed = [&] { return window.frameGeometry() != window.geometry(); };
        const auto placed = [&] { return framed() && (!expected || window.frameGeometry().topLeft() == *expected); };
        if (WaitFor(placed))
            return window.frameGeometry().topLeft();
        if (!framed())
            ADD_FAILURE() << window.metaObject()->className() << " never got a frame";
        else
            EXPECT_EQ(window.frameGeometry().topLeft(), *expected) << window.metaObject()->className() << "'s frame";
        return std::nullopt;
    }

    // The position stored for the window whose placement is kept under `section`.
    QPoint Stored(const char *section) const
    {
        const std::string key = std::string(kTavloSettingsKey) + "\\" + section;
        return {store->ReadInteger(key, "Left", -200), store->ReadInteger(key, "Top", -200)};
    }

    // Visits the window six times without moving it (the last two times reported in passing at
    // the corner as it is framed), then once moving it, then once more; stops at the first visit
    // that goes wrong.
    void ExpectPlacementKept(const char *section, const Visit &visit)
    {
        SCOPED_TRACE(section);
        // Nothing stored at first: the window opens centred, and stays there from then on.
        std::optional<QPoint> kept;
        for (int i = 1; i <= 6; ++i) {
            SCOPED_TRACE("opening " + std::to_string(i));
            std::optional<PassingReports> reports;
            if (i > 4)
                reports.emplace();
            std::optional<QPoint> seen;
            visit([&](QWidget &w) { seen = FramePosition(w, kept); });
            if (!seen)
                return;
            kept = seen;
            const QPoint stored = Stored(section);
            EXPECT_EQ(stored, *kept) << "stored";
            if (stored != *kept)
                return;
        }

        // Moved (as far as a small screen allows), it comes back where it was moved to.
        const QPoint moved = *kept - QPoint(std::min(kept->x(), 25), std::min(kept->y(), 35));
        ASSERT_NE(moved, *kept) << "the window fills the screen; there is nowhere to move it";
        visit([&](QWidget &w) {
            if (FramePosition(w, kept)) {
                w.move(moved);
                FramePosition(w, moved);
            }
        });
        EXPECT_EQ(Stored(section), moved) << "stored after moving";
        visit([&](QWidget &w) { FramePosition(w, moved); });
        EXPECT_EQ(Stored(section), moved) << "stored after opening where it was moved";
    }

    void VisitOptions(const std::function<void(QWidget &)> &seen)
    {
        modals.Answer<TfrmOptions>([&](TfrmOptions &w) {
            seen(w);
            QTest::keyClick(&w, Qt::Key_Escape);
        });
        Main().aOptions->trigger();
        EXPECT_TRUE(modals.Done());
    }

    void VisitEditor(const std::function<void(QWidget &)> &seen)
    {
        ASSERT_TRUE(Select(*Main().DraftsList(), kTitle));
        Main().aEditSurvey->trigger();
        TfrmSurveyEditor *editor = OnlyEditor();
        ASSERT_NE(editor, nullptr);
        seen(*editor);
        Activate(editor);
        QTest::keyClick(editor, Qt::Key_Escape);
        ASSERT_TRUE(WaitFor([] { return Windows<TfrmSurveyEditor>().empty(); }));
    }

    // The report e-mail window of the sent questionnaire's answers window.
    void VisitReportMail(const std::function<void(QWidget &)> &seen)
    {
        ASSERT_TRUE(Select(*Main().SentList(), kTitle));
        Main().aViewResults->trigger();
        ASSERT_EQ(Windows<TfrmResultsViewer>().size(), 1u);
        TfrmResultsViewer &viewer = *Windows<TfrmResultsViewer>().front();
        ASSERT_TRUE(WaitFor([&] { return viewer.Ready() && !viewer.Busy(); }));
        viewer.aSummaryResults->trigger();
        // First the question whether the invitation's recipients get the report too: no.
        modals.Answer<QDialog>([](QDialog &d) {
            ASSERT_EQ(d.objectName(), "frmAddRecipients");
            QTest::mouseClick(d.findChild<QRadioButton *>("rbNo"), Qt::LeftButton);
            QMetaObject::invokeMethod(&d, "accept");
        });
        modals.Answer<TfrmSendReport>([&](TfrmSendReport &w) {
            seen(w);
            QTest::keyClick(&w, Qt::Key_Escape);
        });
        ASSERT_TRUE(viewer.aSendAsEmail->isEnabled());
        viewer.aSendAsEmail->trigger();
        EXPECT_TRUE(modals.Done());
        viewer.close();
        ASSERT_TRUE(WaitFor([] { return Windows<TfrmResultsViewer>().empty(); }));
    }

    // Starts the program, and quits it.
    void VisitMainWindow(const std::function<void(QWidget &)> &seen)
    {
        EndProgram();
        StartProgram();
        seen(Main());
        EndProgram();
    }

    static inline FramedDisplay *display = nullptr;  // never ended: the application outlives the tests
    static inline std::string displayError;
};

TEST_F(WindowPlacement, EveryWindowOpensWhereItWasLeft)
{
    StartProgram();
    // A draft to edit, and a sent questionnaire whose answers window mails its report.
    TfrmSurveyEditor *editor = NewFromTemplate("Event Feedback", {{"Event Name", "Harvest Fair"}});
    ASSERT_NE(editor, nullptr);
    Activate(editor);
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([] { return Windows<TfrmSurveyEditor>().empty(); }));
    editor = NewFromTemplate("Event Feedback", {{"Event Name", "Harvest Fair"}});
    ASSERT_NE(editor, nullptr);
    SendFromEditor(editor, "amy@example.org");
    ASSERT_EQ(service.PublishedIds().size(), 1u);
    // The editor starts afresh below, as the other windows do: nothing stored, centred at first.
    store->DeleteKey(std::string(kTavloSettingsKey) + "\\" + kEditorPlacement);
    boxes.shown.clear();

    const struct {
        const char *section;
        Visit visit;
    } windows[] = {
        {kOptionsPlacement, [this](const auto &seen) { VisitOptions(seen); }},
        {kEditorPlacement, [this](const auto &seen) { VisitEditor(seen); }},
        {kReportWriterPlacement, [this](const auto &seen) { VisitReportMail(seen); }},
        {kMainWindowPlacement, [this](const auto &seen) { VisitMainWindow(seen); }},
    };
    for (const auto &w : windows)
        ExpectPlacementKept(w.section, w.visit);
    EXPECT_TRUE(boxes.shown.empty()) << boxes.All();
}

} // namespace
