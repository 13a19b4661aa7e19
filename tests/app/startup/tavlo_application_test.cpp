#include "app/startup/tavlo_application.h"

#include <QAccessible>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <QToolButton>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "app/dialogs/notify_setup.h"
#include "tests/support/qt_app.h"

namespace {

// Whether the style draws the focus frame of `w` now.
bool FocusFrameDrawn(QWidget *w)
{
    QStyleOption option;
    option.initFrom(w);
    return (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange);
}

// Someone who works by keyboard sees where the focus is from the moment a window opens, not only
// after the first key.
TEST(TavloApplication, FirstFocusIsDrawnBeforeAnyKey)
{
    TestApplication<TTavloApplication>();
    TfrmNotifySetup wizard;
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&wizard));
    QWidget *focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(FocusFrameDrawn(focused)) << focused->objectName().toStdString();

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *edit = new QLineEdit;
    layout->addWidget(edit);
    layout->addWidget(new QPushButton("OK"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    EXPECT_TRUE(FocusFrameDrawn(edit));
}

// The menu Qt makes on its own for what a narrow menu bar has no room for is read out with a
// name when it opens, as the menus the windows make are.
TEST(TavloApplication, OverflowMenuOfANarrowMenuBarHasAName)
{
    TestApplication<TTavloApplication>();
    QMainWindow window;
    for (const char *title : {"&File", "&Edit", "&View", "&Questions", "&Tools", "&Help"})
        window.menuBar()->addMenu(title)->addAction("Command");
    window.resize(80, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QToolButton *more = nullptr;
    for (QToolButton *button : window.menuBar()->findChildren<QToolButton *>())
        if (button->isVisible())
            more = button;
    ASSERT_NE(more, nullptr);
    QTimer::singleShot(0, [] {
        QWidget *popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(popup)->text(QAccessible::Name), "More");
        popup->close();
    });
    more->showMenu();
}

}  // namespace
