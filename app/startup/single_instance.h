#pragma once
// One copy of the program per user session. The first copy holds a lock file and listens on a
// local socket, both named "TalquistVarnelApplication" in the user's runtime folder. A later copy
// finds the lock taken, asks the running copy to show its main window and ends.
//
// Messages are text lines "<code> <argument>": code 1 (new copy -> running copy, argument the new
// copy's process id) asks for the main window; the running copy shows it and answers with code 2
// and its main window's handle. Any other code is ignored.

#include <functional>
#include <memory>

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QLockFile;

inline constexpr const char *kInstanceName = "TalquistVarnelApplication";

class TSingleInstance : public QObject {
    Q_OBJECT

public:
    // Shows and restores the main window for a new copy; returns the window's handle.
    using TShowRequest = std::function<qint64()>;

    // folder: where the lock and socket live (the runtime folder when empty).
    explicit TSingleInstance(const QString &folder = QString(), QObject *parent = nullptr);
    ~TSingleInstance() override;

    // Takes the lock. True when this is the first copy; false when another copy holds it.
    // When the lock cannot be made at all, this copy runs as a first copy.
    bool CheckRunningInstance();

    // First copy: starts answering new copies with the given action. False when the socket
    // could not be opened (new copies then cannot reach this one).
    bool Listen(TShowRequest onShowRequest);

    // Outcome of asking the running copy.
    enum TSignalResult {
        srAnswered,     // the running copy showed its window
        srNoAnswer,     // it could not be reached or did not answer in time
    };
    // Later copy: asks the running copy to show its main window and waits up to timeoutMs for
    // its answer. windowHandle receives the running copy's main window handle.
    TSignalResult SignalRunningInstance(int timeoutMs, qint64 *windowHandle = nullptr);

    QString LockPath() const;
    QString ServerName() const;

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket *socket);

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    TShowRequest m_onShowRequest;
};

// A named lock held for the life of the process ("tavloMutex"), so other programs can tell that
// tavlo runs; nothing in the program waits on it.
class TProcessMarker {
public:
    explicit TProcessMarker(const QString &name, const QString &folder = QString());
    ~TProcessMarker();
    bool Held() const;

private:
    std::unique_ptr<QLockFile> m_lock;
};

// The user's runtime folder for locks and sockets ($XDG_RUNTIME_DIR or Qt's fallback).
QString RuntimeFolder();
