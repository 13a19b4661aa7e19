#pragma once
// The signals that ask a desktop program to end (SIGTERM at log-out, SIGINT from a terminal,
// SIGHUP when the terminal goes) arrive on the event loop as an ordinary request, so the program
// can close its windows and store its settings instead of vanishing.

#include <functional>

#include <QObject>

class QSocketNotifier;

class TEndSignals : public QObject {
    Q_OBJECT

public:
    // Catches the signals until destroyed; `onSignal` runs on the event loop with the signal's
    // number. Only one object may exist at a time.
    explicit TEndSignals(std::function<void(int)> onSignal, QObject *parent = nullptr);
    // Gives the signals back their earlier handling.
    ~TEndSignals() override;
    TEndSignals(const TEndSignals &) = delete;
    TEndSignals &operator=(const TEndSignals &) = delete;

    // False when the signals could not be caught (they then keep their default action).
    bool Active() const { return m_notifier != nullptr; }

private:
    void ReadPending();

    std::function<void(int)> m_onSignal;
    QSocketNotifier *m_notifier = nullptr;
};
