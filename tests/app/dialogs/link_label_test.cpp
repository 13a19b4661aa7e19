// The dialogs' link labels work from the keyboard as buttons do.

#include <gtest/gtest.h>

#include <QKeyEvent>

#include "app/dialogs/dialog_helpers.h"
#include "tests/support/qt_app.h"

namespace {

TEST(DialogLinkLabel, TabReachesItAndEnterOrSpaceClicksIt)
{
    TestApplication();
    QWidget dialog;
    auto *link = new DialogLinkLabel("Click here", &dialog);
    int clicks = 0;
    QObject::connect(link, &DialogLinkLabel::clicked, [&] { ++clicks; });
    EXPECT_TRUE(link->focusPolicy() & Qt::TabFocus);

    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        int clicks;
    } cases[] = {
        {Qt::Key_Return, Qt::NoModifier, 1},
        {Qt::Key_Enter, Qt::NoModifier, 1},
        {Qt::Key_Space, Qt::NoModifier, 1},
        {Qt::Key_A, Qt::NoModifier, 0},
        {Qt::Key_Return, Qt::ControlModifier, 0},
    };
    for (const auto &c : cases) {
        clicks = 0;
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(link, &press);
        EXPECT_EQ(clicks, c.clicks) << c.key;
    }

    // Focus shows as the same underline the mouse gives.
    dialog.show();
    link->setFocus();
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(link, &in);
    EXPECT_TRUE(link->font().underline());
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(link, &out);
    EXPECT_FALSE(link->font().underline());
}

}  // namespace
