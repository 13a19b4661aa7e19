/*
 * Acts as a screen reader for widget tests. While a reader is alive, Qt's accessibility updates go
 * to Listen, which writes down the name and role of each object that takes focus. TabStops presses
 * Tab and collects what each press announced. Listen is a plain function, so it reaches the reader
 * through g_reader, which holds the latest one made.
 */
#include "tests/support/screen_reader.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QWidget>

// A reader's connection switches the accessibility on through the platform layer; on the
// offscreen platform nothing connects, so the test does what the connection would.
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace {

// Set by the constructor and cleared by the destructor; Listen drops every event while it is null.
ScreenReader *g_reader = nullptr;

QPlatformAccessibility *PlatformAccessibility()
{
    QPlatformIntegration *integration = QGuiApplicationPrivate::platformIntegration();
    return integration ? integration->accessibility() : nullptr;
}

// Words for the roles the tests meet; any other role comes out as its number, as "role 42".
QString RoleWord(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton: return "button";
    case QAccessible::ButtonMenu: return "menu button";
    case QAccessible::ButtonDropDown: return "drop-down button";
    case QAccessible::CheckBox: return "check box";
    case QAccessible::RadioButton: return "radio button";
    case QAccessible::ComboBox: return "combo box";
    case QAccessible::EditableText: return "text";
    case QAccessible::StaticText: return "label";
    case QAccessible::Link: return "link";
    case QAccessible::List: return "list";
    case QAccessible::ListItem: return "list item";
    case QAccessible::Table: return "table";
    case QAccessible::Cell: return "cell";
    case QAccessible::PageTabList: return "tab list";
    case QAccessible::PageTab: return "tab";
    case QAccessible::Document: return "document";
    case QAccessible::WebDocument: return "web document";
    case QAccessible::Client: return "filler";
    case QAccessible::Grouping: return "group";
    default: return "role " + QString::number(role);
    }
}

}  // namespace

ScreenReader::ScreenReader()
{
    g_reader = this;
    QAccessible::installUpdateHandler(&ScreenReader::Listen);
    if (QPlatformAccessibility *platform = PlatformAccessibility())
        platform->setActive(true);
}

// Undoes the constructor's steps in reverse order.
ScreenReader::~ScreenReader()
{
    if (QPlatformAccessibility *platform = PlatformAccessibility())
        platform->setActive(false);
    QAccessible::installUpdateHandler(nullptr);
    g_reader = nullptr;
}

// The browser engine's accessible objects are built without type information, which the
// sanitizer's check of virtual calls looks for: what they are told is read without that check.
__attribute__((no_sanitize("vptr"))) void ScreenReader::Listen(QAccessibleEvent *event)
{
    if (!g_reader || event->type() != QAccessible::Focus)
        return;
    QAccessibleInterface *a = event->accessibleInterface();
    if (!a)
        return;
    // A focused button named OK is heard as "OK (button)".
    g_reader->m_heard << a->text(QAccessible::Name).trimmed() + " (" + RoleWord(a->role()) + ")";
}

QStringList ScreenReader::TabStops(int presses, bool backwards)
{
    QStringList stops;
    for (int i = 0; i < presses; ++i) {
        QWidget *focus = QApplication::focusWidget();
        // Stops early when no widget has focus, so the list can be shorter than presses.
        if (!focus)
            break;
        // Cleared before each press so that m_heard holds only what that press set off; when
        // nothing is heard, the stop reads "(silent)".
        Clear();
        if (backwards)
            QTest::keyClick(focus, Qt::Key_Backtab, Qt::ShiftModifier);
        else
            QTest::keyClick(focus, Qt::Key_Tab);
        QCoreApplication::processEvents();
        stops << (m_heard.isEmpty() ? QString("(silent)") : LastHeard());
    }
    return stops;
}
