#pragma once
// Checks that a window can be worked from the keyboard: every command and submenu of its menus
// has an access key ("&" before a letter), no two entries of one menu share it, and no two of the
// controls it shows do.

#include <map>

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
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

// The access keys that more than one control Window shows answers to, as "key: text, text". A
// label counts when it is bound to a control (setBuddy), as only then does its key do anything.
inline QStringList AccessKeysUsedTwice(QWidget *window)
{
    std::map<char16_t, QStringList> users;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window))
            continue;
        QString text;
        if (auto *label = qobject_cast<QLabel *>(w); label && label->buddy())
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            text = button->text();
        else if (auto *group = qobject_cast<QGroupBox *>(w))
            text = group->title();
        const QChar key = keyboard_checks_detail::AccessKey(text);
        if (!key.isNull())
            users[key.unicode()] << text;
    }
    QStringList found;
    for (const auto &[key, texts] : users)
        if (texts.size() > 1)
            found << QString(QChar(key)) + ": " + texts.join(", ");
    return found;
}
