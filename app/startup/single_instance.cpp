#include "app/startup/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kCodeShowRequest = 1;
constexpr int kCodeShown = 2;
// A peer that sends this much without a line end is not one of ours.
constexpr qint64 kMaxLine = 256;
constexpr int kConnectRetryMs = 100;
// How long the listener waits for the window thread before it answers without a handle; the
// window is shown all the same once that thread gets to the queued request.
constexpr int kWindowAnswerMs = 1000;

QByteArray MessageLine(int code, qint64 argument)
{
    return QByteArray::number(code) + ' ' + QByteArray::number(argument) + '\n';
}

bool ParseMessage(const QByteArray &line, int &code, qint64 &argument)
{
    const QList<QByteArray> parts = line.trimmed().split(' ');
    if (parts.size() != 2)
        return false;
    bool codeOk = false;
    bool argumentOk = false;
    code = parts[0].toInt(&codeOk);
    argument = parts[1].toLongLong(&argumentOk);
    return codeOk && argumentOk;
}

}  // namespace

TLockFile::TLockFile(const QString &path) : m_path(QFile::encodeName(path)) {}

TLockFile::~TLockFile()
{
    if (m_fd < 0)
        return;
    // The name goes first, while the lock is still held, and only when it is still ours. A copy
    // that opened the file a moment before then locks a file without a name, sees so and
    // starts over.
    struct stat held {};
    struct stat named {};
    if (::fstat(m_fd, &held) == 0 && ::lstat(m_path.constData(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
        ::unlink(m_path.constData());
    ::close(m_fd);
}

TLockFile::TResult TLockFile::TryLock()
{
    if (m_fd >= 0)
        return lrTaken;
    // A few rounds, for a lock file that something else replaces while we look at it.
    for (int round = 0; round < 5; ++round) {
        bool again = false;
        const TResult result = TryOnce(again);
        if (!again)
            return result;
    }
    return lrUnusable;
}

TLockFile::TResult TLockFile::TryOnce(bool &again)
{
    // O_NOFOLLOW: a link planted at the lock path must not make us open, lock or write whatever
    // it points to. O_NONBLOCK: a pipe there must not hold up the start.
    const int fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A link, a socket or a file we may not open is in the way: its name is removed (never
        // what a link points to) and the lock made again. A live copy's lock is none of these.
        again = (errno == ELOOP || errno == ENXIO || errno == EACCES) && ::unlink(m_path.constData()) == 0;
        return lrUnusable;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        again = ::unlink(m_path.constData()) == 0;
        return lrUnusable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? lrHeld : lrUnusable;
    }
    // The file locked must still be the one under the name.
    struct stat named {};
    if (::lstat(m_path.constData(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino) {
        ::close(fd);
        again = true;
        return lrUnusable;
    }
    // For whoever looks: the process that holds the lock. A failed write (a full disk) is
    // ignored, as the lock does not depend on what the file holds.
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.constData(), pid.size(), 0);
    }
    m_fd = fd;
    return lrTaken;
}

QString RuntimeFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

TSingleInstance::TSingleInstance(const QString &folder, QObject *parent)
    : QObject(parent), m_folder(folder.isEmpty() ? RuntimeFolder() : folder)
{
}

QString TSingleInstance::LockPath() const
{
    return m_folder + "/" + kInstanceName + ".lock";
}

QString TSingleInstance::ServerName() const
{
    return m_folder + "/" + kInstanceName;
}

bool TSingleInstance::CheckRunningInstance()
{
    m_lock = std::make_unique<TLockFile>(LockPath());
    const TLockFile::TResult result = m_lock->TryLock();
    if (result != TLockFile::lrTaken)
        m_lock.reset();
    // An unusable folder: run as a first copy rather than not at all.
    return result != TLockFile::lrHeld;
}

// The socket of a first copy, served on the listener thread.
class TInstanceListener : public QObject {
public:
    explicit TInstanceListener(TSingleInstance &owner) : m_owner(owner) {}

    bool Start(const QString &serverName)
    {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        // A copy that crashed may have left its socket behind; the lock says it is gone.
        QLocalServer::removeServer(serverName);
        connect(m_server, &QLocalServer::newConnection, this, &TInstanceListener::OnNewConnection);
        return m_server->listen(serverName);
    }

private:
    void OnNewConnection()
    {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (socket->bytesAvailable() > 0)
                OnReadyRead(socket);
        }
    }

    void OnReadyRead(QLocalSocket *socket)
    {
        while (socket->canReadLine()) {
            int code = 0;
            qint64 argument = 0;
            if (!ParseMessage(socket->readLine(kMaxLine + 1), code, argument) || code != kCodeShowRequest)
                continue;
            socket->write(MessageLine(kCodeShown, m_owner.ShowFromListener()));
            socket->flush();
        }
        if (socket->bytesAvailable() > kMaxLine)
            socket->abort();
    }

    TSingleInstance &m_owner;
    QLocalServer *m_server = nullptr;
};

TSingleInstance::~TSingleInstance()
{
    StopListening();
}

bool TSingleInstance::Listen(TShowRequest onShowRequest)
{
    StopListening();
    m_onShowRequest = std::move(onShowRequest);
    m_thread = new QThread;
    m_thread->setObjectName("tavlo instance listener");
    m_listener = new TInstanceListener(*this);
    m_listener->moveToThread(m_thread);
    m_thread->start();
    bool listening = false;
    QMetaObject::invokeMethod(
        m_listener, [this, &listening] { listening = m_listener->Start(ServerName()); },
        Qt::BlockingQueuedConnection);
    return listening;
}

void TSingleInstance::StopListening()
{
    if (!m_thread)
        return;
    // The server goes on its own thread; closing it removes the socket file.
    QMetaObject::invokeMethod(
        m_listener, [listener = m_listener] { delete listener; }, Qt::BlockingQueuedConnection);
    m_listener = nullptr;
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

qint64 TSingleInstance::ShowFromListener()
{
    auto answer = std::make_shared<std::promise<qint64>>();
    std::future<qint64> handle = answer->get_future();
    QMetaObject::invokeMethod(
        this,
        [this, answer] {
            qint64 shown = 0;
            try {
                shown = m_onShowRequest ? m_onShowRequest() : 0;
            } catch (...) {
                // The other copy still ends: this one runs and stays reachable.
            }
            answer->set_value(shown);
        },
        Qt::QueuedConnection);
    if (handle.wait_for(std::chrono::milliseconds(kWindowAnswerMs)) == std::future_status::ready)
        return handle.get();
    return 0;
}

TSingleInstance::TSignalResult TSingleInstance::SignalRunningInstance(int timeoutMs, qint64 *windowHandle)
{
    // Waits in a local event loop, so a running copy in this same process (tests) can answer.
    QLocalSocket socket;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    // The running copy may not be listening yet right after it took the lock: a copy started at
    // the same moment keeps knocking until it is let in. The socket's own error signal cannot
    // drive this, as it comes while the socket still counts as connecting.
    QTimer retry;
    retry.setInterval(kConnectRetryMs);
    bool answered = false;

    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(&retry, &QTimer::timeout, &loop, [&] {
        if (socket.state() == QLocalSocket::UnconnectedState)
            socket.connectToServer(ServerName());
    });
    connect(&socket, &QLocalSocket::connected, &loop, [&] {
        socket.write(MessageLine(kCodeShowRequest, QCoreApplication::applicationPid()));
    });
    connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        while (socket.canReadLine()) {
            int code = 0;
            qint64 argument = 0;
            if (ParseMessage(socket.readLine(kMaxLine + 1), code, argument) && code == kCodeShown) {
                answered = true;
                if (windowHandle)
                    *windowHandle = argument;
                loop.quit();
                return;
            }
        }
        if (socket.bytesAvailable() > kMaxLine)
            socket.abort();
    });

    deadline.start(timeoutMs);
    retry.start();
    socket.connectToServer(ServerName());
    if (!answered)
        loop.exec();
    retry.stop();
    socket.abort();
    return answered ? srAnswered : srNoAnswer;
}

TProcessMarker::TProcessMarker(const QString &name, const QString &folder)
    : m_lock(std::make_unique<TLockFile>((folder.isEmpty() ? RuntimeFolder() : folder) + "/" + name + ".lock"))
{
    m_lock->TryLock();
}

TProcessMarker::~TProcessMarker() = default;

bool TProcessMarker::Held() const
{
    return m_lock->Held();
}
