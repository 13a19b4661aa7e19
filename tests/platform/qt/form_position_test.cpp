/*
 * Checks that SaveFormPosition and LoadFormPosition carry a form's bounds and maximised state
 * through an in-memory settings store, and that restored or placed windows stay on the primary
 * screen's available area. SaveFormPosition writes the values as decimal text under kPlacement, in
 * "Top", "Left", "Width", "Height" and "Maximized". Most tests either save one widget and load
 * into a fresh one, or write the values straight into the store to try cases a save could not
 * produce. The last test shows real windows so that the window system adds frames.
 */
#include "platform/qt/form_position.h"

#include "platform/settings.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait_for.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// kPlacement is kKey plus a subkey with the same name as the form, "Editor", which is passed as
// the second argument of every save and load.
const std::string kKey = "\\Software\\Talquist\\tavlo";
const std::string kPlacement = kKey + "\\Editor";

// gtest builds a new fixture for each test, so each test starts with an empty MemorySettingsStore
// and no values leak from one test into another.
class FormPositionTest : public ::testing::Test {
protected:
    // The Qt application has to exist before any QWidget is constructed.
    void SetUp() override { TestApplication(); }

    // This is where a form with nothing usable stored is expected to land. For example, an area of
    // 0,0 1920x1040 has centre (959,519), and a 300x200 form then goes to (809,419).
    QPoint CentredPosition(const QWidget &form) const
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        return area.center() - QPoint(form.width() / 2, form.height() / 2);
    }

    MemorySettingsStore store;
};

} // namespace

// The loaded widget starts at 100x100, so the matching size shows that the stored bounds replaced
// it.
TEST_F(FormPositionTest, NormalBoundsRoundTrip)
{
    QWidget saved;
    saved.move(120, 80);
    saved.resize(420, 310);
    SaveFormPosition(saved, "Editor", kKey, store);
    EXPECT_EQ(store.ReadString(kPlacement, "Top"), "80");
    EXPECT_EQ(store.ReadString(kPlacement, "Left"), "120");
    EXPECT_EQ(store.ReadString(kPlacement, "Width"), "420");
    EXPECT_EQ(store.ReadString(kPlacement, "Height"), "310");
    EXPECT_EQ(store.ReadString(kPlacement, "Maximized"), "0");

    QWidget loaded;
    loaded.resize(100, 100);
    LoadFormPosition(loaded, "Editor", kKey, store);
    EXPECT_EQ(loaded.pos(), QPoint(120, 80));
    EXPECT_EQ(loaded.size(), QSize(420, 310));
    EXPECT_FALSE(loaded.isMaximized());
}

// The first save records the normal bounds. The save made while maximised must set the flag but
// keep Width at 500, so that leaving the maximised state on load gives back 500x400.
TEST_F(FormPositionTest, MaximizedWindowKeepsItsLastNormalBounds)
{
    QWidget form;
    form.move(30, 40);
    form.resize(500, 400);
    SaveFormPosition(form, "Editor", kKey, store);
    form.setWindowState(Qt::WindowMaximized);
    SaveFormPosition(form, "Editor", kKey, store);
    EXPECT_EQ(store.ReadString(kPlacement, "Maximized"), "1");
    EXPECT_EQ(store.ReadString(kPlacement, "Width"), "500");

    QWidget loaded;
    LoadFormPosition(loaded, "Editor", kKey, store);
    EXPECT_TRUE(loaded.windowState().testFlag(Qt::WindowMaximized));
    loaded.setWindowState(Qt::WindowNoState);
    EXPECT_EQ(loaded.size(), QSize(500, 400));
}

TEST_F(FormPositionTest, WindowWithNothingStoredOpensCentredAndNormal)
{
    // A flag with no bounds beside it must be ignored, so the form opens normal, centred and at
    // its designed size.
    store.WriteString(kPlacement, "Maximized", "1");  // a flag without bounds is not enough
    QWidget loaded;
    loaded.resize(300, 200);
    LoadFormPosition(loaded, "Editor", kKey, store);
    EXPECT_FALSE(loaded.windowState().testFlag(Qt::WindowMaximized));
    EXPECT_EQ(loaded.pos(), CentredPosition(loaded));
    EXPECT_EQ(loaded.size(), QSize(300, 200));
}

// This form is maximised before any normal save, so its own 450x350 is all that can serve as the
// normal bounds.
TEST_F(FormPositionTest, WindowMaximizedTheFirstTimeOpensMaximizedAgain)
{
    QWidget first;
    first.resize(450, 350);
    first.setWindowState(Qt::WindowMaximized);
    SaveFormPosition(first, "Editor", kKey, store);
    EXPECT_EQ(store.ReadString(kPlacement, "Maximized"), "1");

    QWidget loaded;
    loaded.resize(300, 200);
    LoadFormPosition(loaded, "Editor", kKey, store);
    EXPECT_TRUE(loaded.windowState().testFlag(Qt::WindowMaximized));
    loaded.setWindowState(Qt::WindowNoState);
    EXPECT_EQ(loaded.size(), QSize(450, 350)) << "leaving the maximised state gives the normal bounds";
}

TEST_F(FormPositionTest, ValuesThatAreNotNumbersCountAsAbsent)
{
    // An unparsable Top makes the position unusable even though Left is valid, so the form is
    // centred.
    store.WriteString(kPlacement, "Top", "high");
    store.WriteString(kPlacement, "Left", "10");
    QWidget loaded;
    loaded.resize(300, 200);
    LoadFormPosition(loaded, "Editor", kKey, store);
    EXPECT_EQ(loaded.pos(), CentredPosition(loaded));

    // A position without a usable size keeps the designed size.
    store.WriteString(kPlacement, "Top", "15");
    // Top now parses, so the position (Left 10, Top 15) applies. Width does not parse and Height
    // was never written, so the size stays 300x200.
    store.WriteString(kPlacement, "Width", "wide");
    LoadFormPosition(loaded, "Editor", kKey, store);
    EXPECT_EQ(loaded.pos(), QPoint(10, 15));
    EXPECT_EQ(loaded.size(), QSize(300, 200));
}

// A fixed-size dialog must not be resized. Only Left 20 and Top 10 are taken from the store, and
// the stored 900x700 is ignored.
TEST_F(FormPositionTest, FixedSizeDialogTakesOnlyItsPosition)
{
    store.WriteInteger(kPlacement, "Top", 10);
    store.WriteInteger(kPlacement, "Left", 20);
    store.WriteInteger(kPlacement, "Width", 900);
    store.WriteInteger(kPlacement, "Height", 700);
    QDialog dialog;
    dialog.setFixedSize(240, 120);
    LoadFormPosition(dialog, "Editor", kKey, store);
    EXPECT_EQ(dialog.pos(), QPoint(20, 10));
    EXPECT_EQ(dialog.size(), QSize(240, 120));
}

// Every case must end up inside the area. A stored rectangle that already fits comes back exactly.
// Any other is moved in, and its size is clipped to the area one dimension at a time. The 300x200
// rectangle past the edges keeps 300x200, while the oversized one shrinks to the area's size.
TEST_F(FormPositionTest, RestoredWindowStaysOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char *what;
        QRect stored;
    } cases[] = {
        {"on screen already", QRect(area.left() + 10, area.top() + 20, 300, 200)},
        {"past the right and bottom edges", QRect(area.right() - 50, area.bottom() - 40, 300, 200)},
        {"on a screen that is gone", QRect(-3000, -2000, 300, 200)},
        {"larger than the screen", QRect(area.left() + 40, area.top() + 40, area.width() + 300, area.height() + 200)},
    };
    for (const auto &c : cases) {
        QWidget saved;
        saved.move(c.stored.topLeft());
        saved.resize(c.stored.size());
        SaveFormPosition(saved, "Editor", kKey, store);
        QWidget loaded;
        LoadFormPosition(loaded, "Editor", kKey, store);
        EXPECT_TRUE(area.contains(QRect(loaded.pos(), loaded.size()))) << c.what;
        // Which of the two expectations applies depends on whether the stored rectangle already
        // fits inside the area.
        if (area.contains(c.stored))
            EXPECT_EQ(QRect(loaded.pos(), loaded.size()), c.stored) << c.what;
        else
            EXPECT_EQ(loaded.size(), c.stored.size().boundedTo(area.size())) << c.what;
    }
}

TEST_F(FormPositionTest, ShownWindowKeepsItsFrameOnTheScreen)
{
    // The window system adds a title bar and borders only when the window is shown; a window
    // restored as large as the screen must still show its bottom edge once it has them.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char *what;
        QRect stored;
    } cases[] = {
        {"as large as the screen", area},
        {"larger than the screen", QRect(area.topLeft(), area.size() + QSize(200, 100))},
        {"against the bottom right corner", QRect(area.right() - 299, area.bottom() - 199, 300, 200)},
    };
    // The values are written straight into the store, so a stored size equal to the area, or
    // larger than it, reaches LoadFormPosition unchanged.
    for (const auto &c : cases) {
        store.WriteInteger(kPlacement, "Top", c.stored.top());
        store.WriteInteger(kPlacement, "Left", c.stored.left());
        store.WriteInteger(kPlacement, "Width", c.stored.width());
        store.WriteInteger(kPlacement, "Height", c.stored.height());
        QWidget loaded;
        LoadFormPosition(loaded, "Editor", kKey, store);
        loaded.show();
        // frameGeometry includes decorations only after the window is mapped, so the test waits
        // for the window to be exposed before looking at it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&loaded)) << c.what;
        // If the frame equals the client geometry, the frame check below would pass trivially and
        // prove nothing.
        ASSERT_NE(loaded.frameGeometry(), loaded.geometry()) << "the platform gives windows no frame";
        // The window system may still move or resize the window after exposing it, so the
        // containment check is polled rather than read once.
        EXPECT_TRUE(WaitFor([&] { return area.contains(loaded.frameGeometry()); }))
            << c.what << ": frame " << loaded.frameGeometry().x() << "," << loaded.frameGeometry().y() << " "
            << loaded.frameGeometry().width() << "x" << loaded.frameGeometry().height();
    }

    // A window placed by the program rather than restored keeps to the screen the same way.
    QWidget placed;
    placed.resize(area.size());
    // KeepOnScreen is applied before show, which is when the frame is added.
    KeepOnScreen(placed);
    placed.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&placed));
    EXPECT_TRUE(WaitFor([&] { return area.contains(placed.frameGeometry()); }));
}
