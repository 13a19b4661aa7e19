#pragma once
// Checks that a window's menus can be worked from the keyboard: every command and submenu has
// an access key ("&" before a letter), and no two entries of one menu share it.

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>

#include "tests/support/qt_printers.h"

namespace keyboard_checks_detail {

inline QChar AccessKey(const QString &text)
{
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '&') {
            if (text[i + 1] != '&')
                return text[i + 1].toLower();
            ++i;
        }
    }
    return QChar();
}

inline void CheckEntries(const QString &where, const QList<QAction *> &actions, QStringList &found)
{
    QString used;
    for (QAction *a : actions) {
        if (a->isSeparator())
            continue;
        const QChar key = AccessKey(a->text());
        if (key.isNull())
            found << where + " > " + a->text() + ": no access key";
        else if (used.contains(key))
            found << where + " > " + a->text() + ": access key '" + key + "' used twice";
        used += key;
        if (a->menu())
            CheckEntries(where + " > " + a->text(), a->menu()->actions(), found);
    }
}

}  // namespace keyboard_checks_detail

// The menu entries of Bar that cannot be reached with Alt and a letter, as "path: why".
inline QStringList MenuEntriesWithoutAccessKeys(QMenuBar *bar)
{
    QStringList found;
    keyboard_checks_detail::CheckEntries("menu bar", bar->actions(), found);
    return found;
}
