// One copy per session: the lock, the show request between two copies, and the application
// object that keeps the loop alive when a handler fails.

#include "app/startup/single_instance.h"
#include "app/startup/tavlo_application.h"
#include "tests/app/private_bus.h"
#include "tests/support/qt_app.h"
#include "tests/platform/qt/fake_prompter.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalSocket>
#include <QSysInfo>
#include <QTimer>

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { TestApplication<TTavloApplication>(); }

    QString Folder() const { return QString::fromStdString(m_dir.path().string()); }

    TempDir m_dir;
};

// One test covers a whole life cycle: the first copy takes the lock, a second copy built while it
// lives is refused, and destroying the first frees the lock for the next copy.
TEST_F(SingleInstanceTest, SecondCopyFindsTheFirstAndTheNextAfterItRunsAsFirst)
{
    // Held through a unique_ptr so it can be destroyed in the middle of the test, which lets go of
    // the lock.
    auto first = std::make_unique<TSingleInstance>(Folder());
    // CheckRunningInstance returns true only for the copy that takes the lock. Every later copy in
    // the same folder gets false while the holder lives.
    ASSERT_TRUE(first->CheckRunningInstance());
    TSingleInstance second(Folder());
    EXPECT_FALSE(second.CheckRunningInstance());

    first.reset();
    TSingleInstance next(Folder());
    EXPECT_TRUE(next.CheckRunningInstance());
}

TEST_F(SingleInstanceTest, SecondCopyGetsTheMainWindowShown)
{
    TSingleInstance running(Folder());
    ASSERT_TRUE(running.CheckRunningInstance());
    int shown = 0;
    // Listen takes the callback that runs on a show request. The callback's return value travels
    // back to the asking copy as the handle, here 0x5000001.
    ASSERT_TRUE(running.Listen([&] {
        ++shown;
        return qint64(0x5000001);
    }));

    TSingleInstance second(Folder());
    ASSERT_FALSE(second.CheckRunningInstance());
    qint64 handle = 0;
    // Both sides live in this thread. Yet the test expects shown to be 1 as soon as the call
    // returns, so the wait inside SignalRunningInstance must let the listener's events run.
    EXPECT_EQ(second.SignalRunningInstance(5000, &handle), TSingleInstance::srAnswered);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(handle, 0x5000001);
}

TEST_F(SingleInstanceTest, CopyBusyStartingUpStillTakesTheRequestAndShowsLater)
{
    TSingleInstance running(Folder());
    ASSERT_TRUE(running.CheckRunningInstance());
    int shown = 0;
    ASSERT_TRUE(running.Listen([&] {
        ++shown;
        return qint64(7);
    }));

    // The new copy is another process; here a thread with its own event loop. Meanwhile this
    // (window) thread is busy and handles no events, as a copy still making its windows is.
    std::future<TSingleInstance::TSignalResult> second = std::async(std::launch::async, [this] {
        TSingleInstance copy(Folder());
        // The thread's copy can only ask if it is refused the lock. Otherwise it returns
        // srNoAnswer, so the expectation below fails instead of the test waiting.
        return copy.CheckRunningInstance() ? TSingleInstance::srNoAnswer : copy.SignalRunningInstance(5000);
    });
    // get() blocks the window thread until the other copy has its answer. The listener must
    // therefore reply without this thread handling any events.
    const TSingleInstance::TSignalResult result = second.get();

    EXPECT_EQ(result, TSingleInstance::srAnswered) << "the busy copy's listener answered";
    // The answer arrived while this thread was blocked, so the show callback has not run yet.
    EXPECT_EQ(shown, 0);
    // The deferred show runs only once this thread handles events again, inside WaitFor.
    EXPECT_TRUE(WaitFor([&] { return shown == 1; })) << "the window comes up once the window thread is free";
}

TEST_F(SingleInstanceTest, CopyStartedTogetherWaitsForTheOtherToListen)
{
    // Both copies start at the same moment: one takes the lock, the other asks before the first
    // has opened its socket.
    TSingleInstance running(Folder());
    ASSERT_TRUE(running.CheckRunningInstance());
    int shown = 0;
    // Listen is started only 300 ms later by a timer. The second copy's first attempts therefore
    // find no server, and it must keep trying within its 5000 ms while still handling events. If
    // it did not handle events, this timer could never fire.
    QTimer::singleShot(300, [&] {
        running.Listen([&] {
            ++shown;
            return qint64(3);
        });
    });
    TSingleInstance second(Folder());
    ASSERT_FALSE(second.CheckRunningInstance());
    EXPECT_EQ(second.SignalRunningInstance(5000), TSingleInstance::srAnswered);
    EXPECT_EQ(shown, 1);
}

// The stale lock's text is written by hand before any copy starts.
TEST_F(SingleInstanceTest, LockLeftByACrashedCopyDoesNotStopTheNext)
{
    // The lock names a process that no longer exists.
    WriteFileBytes(m_dir.file("TalquistVarnelApplication.lock"),
                   "2147483000\ntavlo\n" + QSysInfo::machineHostName().toStdString() + "\n");
    TSingleInstance next(Folder());
    // The lock file exists, yet the next copy still takes it.
    EXPECT_TRUE(next.CheckRunningInstance());
}

TEST_F(SingleInstanceTest, LockNoLiveCopyHoldsIsTakenOverAndNeverFollowedAsALink)
{
    // What a crash on a full disk, a stray program or another user can leave at the lock path.
    // The link's target names this very process, which is alive: followed, it would look held.
    const std::string target = m_dir.file("elsewhere.txt");
    // The lock text names this process's own id, so a reader that followed the link would find a
    // live owner.
    const std::string liveLock = std::to_string(QCoreApplication::applicationPid()) + "\ntavlo\n" +
                                 QSysInfo::machineHostName().toStdString() + "\n";
    // Each case pairs a trace label with a function that plants one kind of leftover at the lock
    // path.
    struct Case {
        const char *what;
        std::function<void(const std::string &lock)> plant;
    } cases[] = {
        {"empty file", [](const std::string &lock) { WriteFileBytes(lock, ""); }},
        {"garbage", [](const std::string &lock) { WriteFileBytes(lock, std::string("\0\xff\n", 3)); }},
        {"unreadable file",
         [](const std::string &lock) {
             WriteFileBytes(lock, "");
             // Write permission is removed as well, so the leftover cannot simply be reopened and
             // overwritten in place.
             std::filesystem::permissions(lock, std::filesystem::perms::none);
         }},
        {"link to a live lock",
         [&](const std::string &lock) {
             WriteFileBytes(target, liveLock);
             std::filesystem::create_symlink(target, lock);
         }},
        {"dangling link",
         [&](const std::string &lock) { std::filesystem::create_symlink(m_dir.file("nowhere"), lock); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string lock = m_dir.file("TalquistVarnelApplication.lock");
        // std::filesystem::remove deletes a link itself, not its target. This clears whatever the
        // previous case left at the lock path.
        std::filesystem::remove(lock);
        c.plant(lock);

        // Held through a unique_ptr so its release can be checked at the end of each case.
        auto next = std::make_unique<TSingleInstance>(Folder());
        EXPECT_TRUE(next->CheckRunningInstance());
        // A second copy built while the first lives must be refused, which proves the takeover
        // made a real, working lock.
        EXPECT_FALSE(TSingleInstance(Folder()).CheckRunningInstance()) << "the lock is really held";
        EXPECT_FALSE(std::filesystem::is_symlink(lock));
        EXPECT_FALSE(std::filesystem::exists(m_dir.file("nowhere"))) << "no file made through the link";
        // The target exists only in the link case. There it must still hold the live lock text
        // written above.
        if (std::filesystem::exists(target)) {
            EXPECT_EQ(ReadFileBytes(target), liveLock) << "the link's target is left alone";
        }
        next.reset();
        EXPECT_TRUE(TSingleInstance(Folder()).CheckRunningInstance()) << "let go at the end";
    }
}

TEST_F(SingleInstanceTest, SocketLeftByACrashedCopyDoesNotStopTheNext)
{
    // A plain file where the socket belongs, as a copy that died leaves it.
    WriteFileBytes(m_dir.file("TalquistVarnelApplication"), "");
    // The plain file sits at the socket path before the copy starts.
    TSingleInstance running(Folder());
    ASSERT_TRUE(running.CheckRunningInstance());
    EXPECT_TRUE(running.Listen([] { return qint64(1); }));
    TSingleInstance second(Folder());
    // The second copy reaches the listener, so the stale file did not block the socket.
    EXPECT_EQ(second.SignalRunningInstance(5000), TSingleInstance::srAnswered);
}

TEST_F(SingleInstanceTest, NoRunningCopyListeningGivesUpInTime)
{
    TSingleInstance second(Folder());
    QElapsedTimer timer;
    timer.start();
    // No copy holds the lock or listens. After its 400 ms budget the call reports srNoAnswer.
    EXPECT_EQ(second.SignalRunningInstance(400), TSingleInstance::srNoAnswer);
    // The 3000 ms bound catches a call that ignores its timeout, while leaving slack for slow
    // machines.
    EXPECT_LT(timer.elapsed(), 3000);
}

TEST_F(SingleInstanceTest, OnlyTheShowRequestIsAnswered)
{
    TSingleInstance running(Folder());
    ASSERT_TRUE(running.CheckRunningInstance());
    int shown = 0;
    ASSERT_TRUE(running.Listen([&] {
        ++shown;
        return qint64(77);
    }));

    // A raw local socket speaks the protocol directly, so requests that no TSingleInstance would
    // send can be tried.
    QLocalSocket peer;
    peer.connectToServer(running.ServerName());
    ASSERT_TRUE(peer.waitForConnected(2000));
    // Each line is "code value". Tracing the input: "3 0", "nonsense" and "2 99" are ignored, and
    // "1 5" is the show request. Its answer is "2 77", carrying the callback's return value 77.
    peer.write("3 0\nnonsense\n2 99\n1 5\n");
    QByteArray reply;
    QEventLoop loop;
    // Reading stops at the first full line, so the reply holds everything sent for all four lines.
    QObject::connect(&peer, &QLocalSocket::readyRead, &loop, [&] {
        reply += peer.readAll();
        if (reply.endsWith('\n'))
            loop.quit();
    });
    // The timer ends the wait if no full line ever comes.
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(reply, "2 77\n") << "codes other than 1 change nothing and get no answer";
    EXPECT_EQ(shown, 1);
}

TEST_F(SingleInstanceTest, ProcessMarkerIsHeldForTheLifeOfItsOwner)
{
    // Held through a unique_ptr so the marker can be released mid-test.
    auto marker = std::make_unique<TProcessMarker>("tavloMutex", Folder());
    EXPECT_TRUE(marker->Held());
    // A second marker with the same name in the same folder is not held while the first lives.
    EXPECT_FALSE(TProcessMarker("tavloMutex", Folder()).Held());
    marker.reset();
    EXPECT_TRUE(TProcessMarker("tavloMutex", Folder()).Held());
}

TEST(ApplicationTest, ErrorInAHandlerIsShownAndTheLoopGoesOn)
{
    // This uses the program's own application object, whose event handling is what is under test.
    TestApplication<TTavloApplication>();
    // The prompter records each message box as a caption and a text, without showing it.
    FakePrompter prompter;
    bool laterEventRan = false;
    QEventLoop loop;
    // The application shows the text of a thrown std::exception as the message.
    QTimer::singleShot(0, [] { throw std::runtime_error("Failed to load a.zqx. Error: gone"); });
    // An exception that is not a std::exception is also shown with the caption Error. Its text is
    // not checked.
    QTimer::singleShot(0, [] { throw 42; });
    // This later timer fires only if the loop survives both throws.
    QTimer::singleShot(20, [&] {
        laterEventRan = true;
        loop.quit();
    });
    loop.exec();

    EXPECT_TRUE(laterEventRan);
    // There must be exactly one message per failing handler.
    ASSERT_EQ(prompter.calls.size(), 2u);
    EXPECT_EQ(prompter.calls[0].caption, u"Error");
    EXPECT_EQ(prompter.calls[0].text, u"Failed to load a.zqx. Error: gone");
    EXPECT_EQ(prompter.calls[1].caption, u"Error");
}

}  // namespace
