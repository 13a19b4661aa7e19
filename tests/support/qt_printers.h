/*
 * PrintTo overloads that GoogleTest uses to print QString, QStringList and QPoint values.
 */
#pragma once
// Lets test failures show Qt values as text.

#include <QPoint>
#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// The list {"a","b"} prints as "{", one indented line per item, then "}"; an empty list prints
// "{}".
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << "{";
    for (const QString &item : list)
        *os << "\n  " << item.toStdString();
    *os << (list.isEmpty() ? "}" : "\n}");
}

inline void PrintTo(const QPoint &point, std::ostream *os)
{
    *os << point.x() << "," << point.y();
}
