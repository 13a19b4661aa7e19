// The dialogs' link labels work from the keyboard as buttons do.

#include <gtest/gtest.h>

#include <QAccessible>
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

// A screen reader finds a link named by the caption, as written (a caption from a feed may hold
// markup, which is shown and read as text), and can follow it.
TEST(DialogLinkLabel, IsALinkToAScreenReader)
{
    TestApplication();
    QWidget dialog;
    auto *link = new DialogLinkLabel("Tips <b>&amp;</b> tricks", &dialog);
    int clicks = 0;
    QObject::connect(link, &DialogLinkLabel::clicked, [&] { ++clicks; });
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(link);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Link);
    EXPECT_EQ(a->text(QAccessible::Name), "Tips <b>&amp;</b> tricks");
    EXPECT_EQ(link->textFormat(), Qt::PlainText);
    ASSERT_NE(a->actionInterface(), nullptr);
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
}

}  // namespace
