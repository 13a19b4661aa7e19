#pragma once
// Checks what a screen reader finds in a window: every control it can reach has a name.

#include <QAccessible>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>
#include <QTabWidget>
#include <QWidget>

// What the checks return is printed as text when a test fails.
#include "tests/support/qt_printers.h"

namespace accessibility_checks_detail {

inline bool NeedsName(const QAccessibleInterface &a)
{
    // A tab widget hands its focus to its tab bar, yet a screen reader lists it as a focusable
    // pane of its own, focused whenever the bar is.
    if (qobject_cast<const QTabWidget *>(a.object()))
        return true;
    // A widget that hands its focus on (a tab page stack to its tab bar) is never where the focus
    // lands; the one it hands to is checked. An editable list box's line hands its focus to the
    // box around it, yet the box tells a screen reader that the line is its focused part.
    if (const auto *w = qobject_cast<const QWidget *>(a.object()); w && w->focusProxy()) {
        QAccessibleInterface *owner = a.parent();
        return w->focusProxy() == w->parentWidget() && owner && owner->focusChild() == &a;
    }
    switch (a.role()) {
    case QAccessible::MenuBar:
    case QAccessible::StatusBar:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
        return true;
    default:
        return a.state().focusable;
    }
}

// Items of lists, tables and pages take their names from their data; they are checked apart.
inline bool LooksInside(const QAccessibleInterface &a)
{
    switch (a.role()) {
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::Document:
    case QAccessible::WebDocument:
        return false;
    default:
        return true;
    }
}

// The menu Qt makes, once a window is shown, for what a narrow menu bar or tool bar has no room
// for; the application names it when it opens (tavlo_application_test checks that).
inline bool IsBarOverflow(const QMenu &menu)
{
    const QObject *parent = menu.parent();
    return menu.title().isEmpty() && parent &&
           (qobject_cast<const QMenuBar *>(parent) || parent->inherits("QToolBarExtension"));
}

inline QString Describe(QAccessibleInterface &a)
{
    const QObject *o = a.object();
    const QString name = o ? o->objectName() : QString();
    const QString cls = o ? o->metaObject()->className() : QString("?");
    QString where;
    // A part without a name of its own (an editable list box's line) is told by what holds it.
    if (const QObject *holder = o && name.isEmpty() ? o->parent() : nullptr)
        where = QString(" in ") + holder->metaObject()->className() + " '" + holder->objectName() + "'";
    return cls + " '" + name + "'" + where + " role " + QString::number(a.role());
}

inline void Walk(QAccessibleInterface *a, QStringList &found, int depth)
{
    if (!a || depth > 40 || a->state().invisible)
        return;
    if (NeedsName(*a) && a->text(QAccessible::Name).trimmed().isEmpty())
        found << Describe(*a);
    if (!LooksInside(*a))
        return;
    for (int i = 0; i < a->childCount(); ++i)
        Walk(a->child(i), found, depth + 1);
}

}  // namespace accessibility_checks_detail

// The controls of `window` a screen reader reaches without a name (focusable ones, menu bars,
// status bars, lists, tables and tab widgets), then its menus without a name, closed ones too:
// a screen reader lists every menu of a menu bar, open or not. One line each naming the class
// and object.
inline QStringList UnnamedControls(QWidget *window)
{
    QStringList found;
    accessibility_checks_detail::Walk(QAccessible::queryAccessibleInterface(window), found, 0);
    for (QMenu *menu : window->findChildren<QMenu *>()) {
        if (accessibility_checks_detail::IsBarOverflow(*menu))
            continue;
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(menu);
        if (a && a->text(QAccessible::Name).trimmed().isEmpty())
            found << accessibility_checks_detail::Describe(*a) + " titled '" + menu->title() + "'";
    }
    return found;
}
