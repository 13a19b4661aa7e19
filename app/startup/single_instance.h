#pragma once
// One copy of the program per user session. The first copy holds a lock file and listens on a
// local socket, both named "TalquistVarnelApplication" in the user's runtime folder. A later copy
// finds the lock taken, asks the running copy to show its main window and ends.
//
// Messages are text lines "<code> <argument>": code 1 (new copy -> running copy, argument the new
// copy's process id) asks for the main window; the running copy shows it and answers with code 2
// and its main window's handle. Any other code is ignored.
//
// The running copy answers from a thread of its own: a copy still starting up (or busy on its
// window thread) takes the request at once and shows its window as soon as its window thread
// gets to it, so two copies started together always end with one running and one handed over.

#include <functional>
#include <memory>

#include <QByteArray>
#include <QObject>
#include <QString>

class QThread;
class TInstanceListener;

// A lock held through an open file, which the system lets go of when the process ends, however
// it ends: a lock no live process holds is free, whatever the file holds (nothing, garbage, the
// number of a process long gone). The lock path is never followed as a link.
class TLockFile {
public:
    enum TResult {
        lrTaken,       // this object holds the lock
        lrHeld,        // another live holder has it
        lrUnusable,    // the lock cannot be made here (folder missing or not writable)
    };
    explicit TLockFile(const QString &path);
    ~TLockFile();
    TLockFile(const TLockFile &) = delete;
    TLockFile &operator=(const TLockFile &) = delete;

    TResult TryLock();
    bool Held() const { return m_fd >= 0; }

private:
    TResult TryOnce(bool &again);

    QByteArray m_path;
    int m_fd = -1;
};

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

    // First copy: starts answering new copies; the action runs on this object's thread. False
    // when the socket could not be opened (new copies then cannot reach this one).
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
    friend class TInstanceListener;
    // Runs the show action on this object's thread; waits a little for its window handle.
    qint64 ShowFromListener();
    void StopListening();

    QString m_folder;
    std::unique_ptr<TLockFile> m_lock;
    QThread *m_thread = nullptr;
    TInstanceListener *m_listener = nullptr;  // lives in m_thread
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
    std::unique_ptr<TLockFile> m_lock;
};

// The user's runtime folder for locks and sockets ($XDG_RUNTIME_DIR or Qt's fallback).
QString RuntimeFolder();
