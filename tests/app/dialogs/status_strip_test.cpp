// The status strip the windows share: its padlock is a picture of its own.

#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

#include "app/dialogs/dialog_helpers.h"
#include "app/dialogs/status_strip.h"
#include "tests/support/qt_app.h"

namespace {

// A lock drawn as a character shows as an empty box on a desktop without a font that has it;
// the picture ships with the program and shows only while the transfer is encrypted.
TEST(StatusStripTest, PadlockIsAPictureShownOnlyWhileSecure)
{
    TestApplication();
    TStatusStrip strip("btnStop", "Stop...", 0);
    strip.show();
    ProgressBarDisplay display(*strip.ProgressBar(), *strip.Padlock());
    QLabel *padlock = strip.Padlock();
    EXPECT_FALSE(padlock->isVisible()) << "no transfer yet";
    for (const bool secure : {true, false, true}) {
        display.SetSecureIconVisible(secure);
        EXPECT_EQ(padlock->isVisible(), secure);
        EXPECT_TRUE(padlock->text().isEmpty()) << padlock->text().toStdString();
        ASSERT_FALSE(padlock->pixmap().isNull());
        EXPECT_GE(padlock->pixmap().height(), 16);
        EXPECT_EQ(padlock->toolTip(), "Encrypted using SSL");
    }
}

}  // namespace
