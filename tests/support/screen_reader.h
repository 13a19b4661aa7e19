#pragma once
// A listener in a screen reader's place: Qt's accessibility switched on as a reader's connection
// switches it on, and every object Qt then tells has the keyboard focus noted, in order. What a
// reader says at a stop is what it was told last.

#include <QString>
#include <QStringList>

class QAccessibleEvent;

class ScreenReader {
public:
    // Switches the accessibility on (one reader at a time); the destructor switches it off again.
    ScreenReader();
    ~ScreenReader();
    ScreenReader(const ScreenReader &) = delete;
    ScreenReader &operator=(const ScreenReader &) = delete;

    // Everything told since the last Clear, each as "name (role)".
    QStringList Heard() const { return m_heard; }
    // What was told last; empty when nothing was told since the last Clear.
    QString LastHeard() const { return m_heard.isEmpty() ? QString() : m_heard.last(); }
    void Clear() { m_heard.clear(); }

    // Presses Tab (Shift+Tab when `backwards`) `presses` times where the keyboard focus is, letting
    // the program finish what each press started, and lists what the reader was told last after
    // each one: "(silent)" where it was told nothing.
    QStringList TabStops(int presses, bool backwards = false);

private:
    static void Listen(QAccessibleEvent *event);

    QStringList m_heard;
};
