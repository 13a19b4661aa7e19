#include "app/startup/accessible_application.h"

#include <QAccessible>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "tests/support/qt_app.h"

namespace {

// A browser view renders into a hidden offscreen window; a screen reader must find the window
// that holds the view, not a second, empty frame called "Offscreen" beside it.
TEST(AccessibleApplication, ListsTheWindowsButNotTheOffscreenOnesViewsRenderInto)
{
    TestApplication();
    HideOffscreenWindowsFromScreenReaders();
    QWidget window;
    window.setWindowTitle("Holder");
    auto *view = new QQuickWidget(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_NE(view->quickWindow(), nullptr);

    QAccessibleInterface *application = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(application, nullptr);
    QObjectList listed;
    for (int i = 0; i < application->childCount(); ++i) {
        QAccessibleInterface *child = application->child(i);
        ASSERT_NE(child, nullptr) << i;
        EXPECT_EQ(application->indexOfChild(child), i);
        listed << child->object();
    }
    EXPECT_TRUE(listed.contains(&window));
    EXPECT_FALSE(listed.contains(view->quickWindow()));
    // The view keeps its place inside the window.
    QAccessibleInterface *viewInterface = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(viewInterface, nullptr);
    ASSERT_NE(viewInterface->parent(), nullptr);
    EXPECT_EQ(viewInterface->parent()->object(), &window);
}

}  // namespace
