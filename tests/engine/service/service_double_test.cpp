// The service double as a person runs it by hand: what it keeps in its data folder across a
// restart, how it reports a damaged folder or a taken port, and its command line. Every double
// here keeps its data in a private temporary folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/service/tavlo_service.h"
#include "platform/settings.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/service_client.h"
#include "tests/support/service_double.h"
#include "tests/support/service_double_store.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A questionnaire as tavlo publishes it, reduced to what the service reads.
std::string Questionnaire(const std::string &title, const std::string &page)
{
    return "<zqsurvey id=\"\"><language_items><language id=\"eng\"><title>" + title +
           "</title></language></language_items><language_list><language>eng=English</language>"
           "</language_list><html_filename>" + page + "</html_filename></zqsurvey>";
}

TavloSvcSettings SignedIn(int port, const std::string &email, const std::string &password)
{
    unsetenv(kTavloSvcUrlEnvironment);
    TavloSvcSettings settings;
    settings.ServiceUrl = "http://127.0.0.1:" + std::to_string(port) + "/";
    settings.Account.Email = email;
    settings.Account.Password = password;
    return settings;
}

std::vector<ZqSurveyInfo> Listed(const TavloSvcSettings &settings)
{
    const ZqPerson person = CreateTavloSvcProxy("", "", settings)->ZqAccountList();
    return person.SubAccountList.empty() ? std::vector<ZqSurveyInfo>() : person.SubAccountList[0].SurveyInfoList;
}

// ---- the data folder, with the double in this process ------------------------------------------

class ServiceDoubleFolderTest : public ::testing::Test {
protected:
    std::string Folder() const { return data.file("kept"); }
    std::string State() const { return data.file("kept/state.xml"); }

    TempDir data;
};

TEST_F(ServiceDoubleFolderTest, RestartKeepsAccountsQuestionnairesAndIds)
{
    int kept = 0;
    std::string keptUrl;
    {
        ServiceDouble first(0, Folder());
        // Signed up through the service, as the Registration window does.
        CreateTavloSvcProxy("", "", SignedIn(first.Port(), "", ""))
            ->ZqRegisterTavloUser("kim@example.com", "Kim", "Kale", "pw", "hint");
        auto proxy = CreateTavloSvcProxy("", "", SignedIn(first.Port(), "kim@example.com", "pw"));
        kept = proxy->ZqPublishTavlo(Questionnaire("Kept", "p1"), 501);
        const int gone = proxy->ZqPublishTavlo(Questionnaire("Gone", "p2"), 501);
        proxy->ZqDeleteTavlo({gone});
        keptUrl = Listed(SignedIn(first.Port(), "kim@example.com", "pw")).at(0).SurveyUrl;
    }

    ServiceDouble again(0, Folder());
    const TavloSvcSettings kim = SignedIn(again.Port(), "kim@example.com", "pw");
    const std::vector<ZqSurveyInfo> listed = Listed(kim);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].SurveyId, kept);
    EXPECT_EQ(listed[0].Title, "Kept");
    EXPECT_EQ(listed[0].SurveyUrl, keptUrl);
    auto proxy = CreateTavloSvcProxy("", "", kim);
    EXPECT_EQ(proxy->ZqDownloadTavlo(kept), Questionnaire("Kept", "p1"));
    // A new questionnaire never takes the id of one published before the restart, deleted or not.
    EXPECT_GT(proxy->ZqPublishTavlo(Questionnaire("New", "p3"), 501), kept + 1);
    EXPECT_FALSE(fs::exists(data.file("kept/" + std::to_string(kept + 1) + ".zqx"))) << "the deleted document went";
}

TEST_F(ServiceDoubleFolderTest, ASecondDoubleCannotUseTheSameFolder)
{
    ServiceDouble first(0, Folder());
    try {
        ServiceDouble second(0, Folder());
        ADD_FAILURE() << "a second double shared the folder";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find(Folder() + " is in use"), std::string::npos) << e.what();
    }
}

TEST_F(ServiceDoubleFolderTest, ADamagedFolderIsReportedByNameAndLeftAsItIs)
{
    const std::string good = "<service_double next_id=\"1002\"><questionnaire><id>1001</id><owner>a@b</owner>"
                             "<sub_account_ident>1</sub_account_ident><response_count>0</response_count>"
                             "</questionnaire></service_double>";
    using Place = std::function<void(const std::string &)>;
    const Place none = [](const std::string &) {};
    struct Case {
        const char *name;
        std::string state;
        Place document; // puts 1001.zqx in place
        std::string named;
    };
    const Case cases[] = {
        {"cut short", good.substr(0, good.size() / 2), [](const std::string &f) { WriteFileBytes(f, "<zqsurvey/>"); },
         "state.xml is damaged"},
        {"another file", "<html/>", none, "state.xml is damaged"},
        {"a count that is not a number", "<service_double next_id=\"many\"></service_double>", none,
         "state.xml is damaged: next_id"},
        {"an id the next id has passed",
         "<service_double next_id=\"1001\"><questionnaire><id>1001</id></questionnaire></service_double>", none,
         "state.xml is damaged: id"},
        {"a document gone", good, none, "1001.zqx"},
        {"a document far too large", good,
         [](const std::string &f) {
             WriteFileBytes(f, "");
             fs::resize_file(f, static_cast<uintmax_t>(ServiceDoubleStore::kMaxFileBytes + 1));
         },
         "1001.zqx is larger than"},
        {"a pipe in the document's place", good, [](const std::string &f) { mkfifo(f.c_str(), 0600); },
         "1001.zqx is not a file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Folder());
        fs::create_directories(Folder());
        WriteFileBytes(State(), c.state);
        c.document(data.file("kept/1001.zqx"));
        try {
            ServiceDouble service(0, Folder());
            ADD_FAILURE() << "started over a damaged folder";
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadFileBytes(State()), c.state);
    }
}

TEST_F(ServiceDoubleFolderTest, APublicationThatCannotBeKeptIsRefusedAndForgotten)
{
    ServiceDouble service(0, Folder());
    const ServiceDouble::Account ann = service.AddAccount("ann@example.com", "pw");
    const TavloSvcSettings settings = ClientSettings(service, ann);
    const int kept = CreateTavloSvcProxy("", "", settings)->ZqPublishTavlo(Questionnaire("Kept", "p1"), 1);
    const std::string state = ReadFileBytes(State());

    FileSizeLimit full(64 * 1024);  // as a full disk would
    const std::string large = Questionnaire(std::string(100 * 1024, 'x'), "p2");
    EXPECT_THROW(CreateTavloSvcProxy("", "", settings)->ZqPublishTavlo(large, 1), ERemotableException);
    full.Lift();

    const std::vector<ZqSurveyInfo> listed = Listed(settings);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].SurveyId, kept);
    EXPECT_EQ(ReadFileBytes(State()), state);
}

// A link planted where the double writes (its lock, or the part of a file written before it takes
// the file's name) never sends the double's state, passwords included, into another file.
TEST_F(ServiceDoubleFolderTest, ALinkPlantedWhereTheDoubleWritesLeavesTheOtherFileAsItWas)
{
    enum class Link { Symbolic, SymbolicToNothing, Hard };
    struct Case {
        const char *name;
        const char *place; // in the data folder
        Link link;
        std::string told;  // what the double says; empty when it goes on (and the other file stays out of it)
    };
    const Case cases[] = {
        {"symbolic link as the lock", "lock", Link::Symbolic, "/lock is a symbolic link"},
        {"symbolic link to nothing as the lock", "lock", Link::SymbolicToNothing, "/lock is a symbolic link"},
        {"symbolic link as the state's part", "state.xml.part", Link::Symbolic, "/state.xml.part is a symbolic link"},
        {"symbolic link to nothing as the state's part", "state.xml.part", Link::SymbolicToNothing,
         "/state.xml.part is a symbolic link"},
        {"second name of another file as the state's part", "state.xml.part", Link::Hard, ""},
        {"symbolic link as a document's part", "1001.zqx.part", Link::Symbolic, "/1001.zqx.part is a symbolic link"},
    };
    const std::string other = data.file("other.txt");
    const std::string otherBytes = "another program's file\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Folder());
        fs::create_directories(Folder());
        fs::remove(other);
        if (c.link != Link::SymbolicToNothing)
            WriteFileBytes(other, otherBytes);
        const std::string place = Folder() + "/" + c.place;
        if (c.link == Link::Hard)
            fs::create_hard_link(other, place);
        else
            fs::create_symlink(other, place);

        std::string told;
        try {
            ServiceDouble service(0, Folder());
            const ServiceDouble::Account ann = service.AddAccount("ann@example.com", "secret-password");
            CreateTavloSvcProxy("", "", ClientSettings(service, ann))->ZqPublishTavlo(Questionnaire("Kept", "p1"), 1);
        } catch (const std::exception &e) {
            told = e.what();
        }
        if (c.told.empty()) {
            EXPECT_EQ(told, "");
            EXPECT_NE(ReadFileBytes(State()).find("secret-password"), std::string::npos);
        } else {
            EXPECT_NE(told.find(Folder() + c.told), std::string::npos) << told;
        }
        if (c.link == Link::SymbolicToNothing)
            EXPECT_FALSE(fs::exists(other)) << "the link's target was made";
        else
            EXPECT_EQ(ReadFileBytes(other), otherBytes);
    }
}

// ---- the program ------------------------------------------------------------------------------------

std::string Program()
{
    return std::string(std::getenv("TAVLO_BINARY_DIR")) + "/tests/tavlo_service_double";
}

// The program started with `args` and XDG_DATA_HOME at `dataHome` (in `workingFolder` when one is
// given); its output goes to files in `logs`. Ended when the object goes, and not later than the test.
class ProgramRun {
public:
    ProgramRun(const std::vector<std::string> &args, const std::string &dataHome, const TempDir &logs,
               const std::string &workingFolder = "")
        : m_out(logs.file("out.txt")), m_err(logs.file("err.txt"))
    {
        std::vector<std::string> all = {Program()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // The environment is made here: between fork and exec only async-signal-safe calls.
        std::vector<std::string> variables = {"XDG_DATA_HOME=" + dataHome};
        for (char **e = environ; *e != nullptr; ++e) {
            if (std::string(*e).rfind("XDG_DATA_HOME=", 0) != 0)
                variables.push_back(*e);
        }
        std::vector<char *> envp;
        for (std::string &v : variables)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        // A run before this one wrote the same files: nothing of its output may pass for this one's.
        fs::remove(m_out);
        fs::remove(m_err);
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent || (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0))
                _exit(127);
            const int out = open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }
    ~ProgramRun() { Stop(); }

    // Waits for the program to end by itself; -1 when it was still running after 20 s (and was
    // then ended).
    int ExitCode()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Stop();
        return -1;
    }

    // The port it says it listens at; 0 when it did not say so within 20 s.
    int Port() const
    {
        const std::string mark = "listening at http://127.0.0.1:";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string out = Out();
            if (const size_t at = out.find(mark); at != std::string::npos && out.find('\n', at) != std::string::npos)
                return std::atoi(out.c_str() + at + mark.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

    std::string Out() const { return ReadFileBytes(m_out); }
    std::string Err() const { return ReadFileBytes(m_err); }

    // Ends the program as a person would: not with SIGINT, which a test started in the
    // background of a shell passes on ignored.
    void Stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    std::string m_out;
    std::string m_err;
    pid_t m_pid = -1;
};

class ServiceDoubleProgramTest : public ::testing::Test {
protected:
    TempDir dataHome;
    TempDir logs;
};

TEST_F(ServiceDoubleProgramTest, CommandLineMistakesAndHelpStartNoServer)
{
    ServiceDouble taken;  // holds a port
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: tavlo_service_double [PORT] [--data DIR]", ""},
        {{"--verbose"}, 2, "", "unknown option --verbose"},
        {{"80x"}, 2, "", "the port must be a number from 1 to 65535"},
        {{"--answers"}, 2, "", "--answers needs a value"},
        {{"--answers", logs.file("missing.xml")}, 1, "", "cannot read " + logs.file("missing.xml")},
        {{std::to_string(taken.Port())}, 1, "",
         "port " + std::to_string(taken.Port()) + " on 127.0.0.1 is already in use"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.front());
        ProgramRun run(c.args, dataHome.path().string(), logs);
        EXPECT_EQ(run.ExitCode(), c.exitCode) << run.Out() << run.Err();
        EXPECT_NE(run.Out().find(c.out), std::string::npos) << run.Out();
        EXPECT_NE(run.Err().find(c.err), std::string::npos) << run.Err();
        EXPECT_EQ(run.Out().find("listening"), std::string::npos) << run.Out();
    }
}

// The line the double prints to start tavlo against it, as in "Try:  TAVLO_SERVICE_URL=... <program>".
std::string ProgramHint(const std::string &out)
{
    const std::string mark = "TAVLO_SERVICE_URL=";
    const size_t at = out.find(mark);
    if (at == std::string::npos)
        return "";
    const size_t start = out.find(' ', at);
    const size_t end = out.find('\n', at);
    return start == std::string::npos || end == std::string::npos || start > end ? "" : out.substr(start + 1, end - start - 1);
}

TEST_F(ServiceDoubleProgramTest, WhatWasPublishedOutlivesARestartInTheUsersDataFolder)
{
    // The hint names the program beside the double in the build tree, as typed from the folder
    // the double was started in (the folder above the build tree, say); tavlo as installed when
    // the build holds no program.
    const fs::path build = std::getenv("TAVLO_BINARY_DIR");
    const bool built = fs::exists(build / "app" / "tavlo");
    int id = 0;
    {
        ProgramRun first({}, dataHome.path().string(), logs, build.parent_path().string());
        const int port = first.Port();
        ASSERT_GT(port, 0) << first.Err();
        EXPECT_NE(first.Out().find("(0 questionnaires)"), std::string::npos) << first.Out();
        EXPECT_EQ(ProgramHint(first.Out()), built ? (build.filename() / "app" / "tavlo").string() : "tavlo")
            << first.Out();
        id = CreateTavloSvcProxy("", "", SignedIn(port, "demo@example.com", "demo"))
                 ->ZqPublishTavlo(Questionnaire("Kept", "p1"), 501);
    }
    EXPECT_TRUE(fs::exists(dataHome.path() / "tavlo-service-double" / "state.xml"));

    ProgramRun again({}, dataHome.path().string(), logs, dataHome.path().string());
    const int port = again.Port();
    ASSERT_GT(port, 0) << again.Err();
    EXPECT_NE(again.Out().find("(1 questionnaire)"), std::string::npos) << again.Out();
    if (built) {
        // Started elsewhere, the hint names the program by its whole path.
        const std::string hint = ProgramHint(again.Out());
        EXPECT_TRUE(fs::path(hint).is_absolute() && fs::equivalent(hint, build / "app" / "tavlo")) << again.Out();
    }
    const std::vector<ZqSurveyInfo> listed = Listed(SignedIn(port, "demo@example.com", "demo"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].SurveyId, id);
    EXPECT_EQ(listed[0].Title, "Kept");
}

TEST_F(ServiceDoubleProgramTest, ADamagedDataFolderEndsTheProgramWithItsName)
{
    const std::string folder = logs.file("kept");
    const std::string other = logs.file("other.txt");
    struct Case {
        const char *name;
        std::function<void()> plant;
        std::string told;
    };
    const Case cases[] = {
        {"a state file cut short", [&] { WriteFileBytes(folder + "/state.xml", "<service_double next_id="); },
         folder + "/state.xml is damaged"},
        // The demo account is written at the first start, through the state file's part.
        {"a symbolic link as the state's part", [&] { fs::create_symlink(other, folder + "/state.xml.part"); },
         folder + "/state.xml.part is a symbolic link"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        WriteFileBytes(other, "another program's file\n");
        c.plant();
        const std::string state = fs::exists(folder + "/state.xml") ? ReadFileBytes(folder + "/state.xml") : "";
        ProgramRun run({"--data", folder}, dataHome.path().string(), logs);
        EXPECT_EQ(run.ExitCode(), 1);
        EXPECT_NE(run.Err().find(c.told), std::string::npos) << run.Err();
        EXPECT_EQ(run.Out().find("listening"), std::string::npos) << run.Out();
        if (!state.empty()) {
            EXPECT_EQ(ReadFileBytes(folder + "/state.xml"), state);
        }
        EXPECT_EQ(ReadFileBytes(other), "another program's file\n");
    }
}

}  // namespace
