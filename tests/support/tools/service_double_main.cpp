// Runs the service double on its own so a person can try tavlo against it locally; `--help`
// tells how. What is published is kept in a data folder, so a restart (with other answers, say)
// goes on with the same questionnaires and ids.

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/service_double.h"
#include "tests/support/service_double_store.h"

namespace {

// Printed for --help, and every usage error points to it. Keep it in step with ParseCommandLine
// when options change.
const char *const kUsage =
    "Usage: tavlo_service_double [PORT] [--data DIR] [--answers FILE [--survey ID]] [--drip MS]\n"
    "\n"
    "A local stand-in for tavlo's web service, for trying tavlo without the real one. It listens\n"
    "on 127.0.0.1 at PORT (a free port when none is given) and prints its address and a demo\n"
    "account; start tavlo with that address in TAVLO_SERVICE_URL.\n"
    "\n"
    "  --data DIR      keep accounts and published questionnaires in DIR (default:\n"
    "                  $XDG_DATA_HOME/tavlo-service-double, or ~/.local/share/tavlo-service-double)\n"
    "  --answers FILE  answer every questionnaire the double holds, and every one published\n"
    "                  later, with the answers document in FILE\n"
    "  --survey ID     also answer questionnaire ID with FILE (one the double does not hold)\n"
    "  --drip MS       answer every request one byte per MS milliseconds, for ever\n"
    "  --help          show this text and end\n";

// A command line the double cannot run with.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Zero means not given: port 0 asks the double for a free port, surveyId 0 scripts no extra
// questionnaire, and dripMs 0 leaves dripping off.
struct Options {
    int port = 0;
    std::string dataFolder;
    std::string answersFile;
    int surveyId = 0;
    int dripMs = 0;
    bool help = false;
};

// Accepts only a whole decimal number in [low, high]. The end pointer rejects trailing text such
// as "80x", errno catches overflow of long, and the empty check refuses "", which strtol would
// read as 0. Example: Number("70000", "the port", 1, 65535) throws.
int Number(const std::string &text, const std::string &what, int low, int high)
{
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high)
        throw UsageError(what + " must be a number from " + std::to_string(low) + " to " + std::to_string(high) +
                         ", not \"" + text + "\"");
    return static_cast<int>(value);
}

Options ParseCommandLine(int argc, char **argv)
{
    Options o;
    bool portGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as this option's value and advances i past it, so the loop does
        // not read that value again as an option or a port.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h")
            o.help = true;
        else if (arg == "--data")
            o.dataFolder = value();
        else if (arg == "--answers")
            o.answersFile = value();
        else if (arg == "--survey")
            o.surveyId = Number(value(), "--survey", 1, INT_MAX);
        else if (arg == "--drip")
            o.dripMs = Number(value(), "--drip", 1, 60000);
        else if (!arg.empty() && arg[0] == '-')
            throw UsageError("unknown option " + arg);
        else if (portGiven)
            throw UsageError("more than one port: " + arg);
        else {
            // Any argument not starting with '-' is taken as the port. An empty argument also
            // lands here, and Number refuses it.
            o.port = Number(arg, "the port", 1, 65535);
            portGiven = true;
        }
    }
    // Checked after the loop so that option order does not matter: --survey may come before
    // --answers.
    if (o.surveyId != 0 && o.answersFile.empty())
        throw UsageError("--survey needs --answers");
    return o;
}

// $XDG_DATA_HOME/tavlo-service-double, where the desktop keeps programs' data.
std::string DefaultDataFolder()
{
    const char *dataHome = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME names no folder of its own (it would follow the working folder): ignored.
    if (dataHome != nullptr && dataHome[0] == '/')
        return std::string(dataHome) + "/tavlo-service-double";
    // Like XDG_DATA_HOME, HOME counts only when it is absolute. Without either there is no
    // default, and --data must be given.
    const char *home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
        throw std::runtime_error("neither XDG_DATA_HOME nor HOME names a folder: give one with --data DIR");
    return std::string(home) + "/.local/share/tavlo-service-double";
}

// `text` as one word of a shell command line.
std::string ShellWord(const std::string &text)
{
    // A word made only of these characters is left bare. Anything else, the empty string included,
    // is put in single quotes, with each ' written as '\'' : it's becomes 'it'\''s'.
    if (!text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+-") ==
                             std::string::npos)
        return text;
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// How to start tavlo from the folder the double was started in: the program of the same build
// tree (the double is <build>/tests/tavlo_service_double, the program <build>/app/tavlo), by a
// path from this folder when it lies below it; else tavlo as installed.
std::string ProgramToTry()
{
    namespace fs = std::filesystem;
    std::error_code error;
    // /proc/self/exe names this executable on Linux. Any failure along the way falls back to the
    // bare program name.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return "tavlo";
    const fs::path program = self.parent_path().parent_path() / "app" / "tavlo";
    if (!fs::is_regular_file(program, error))
        return "tavlo";
    const fs::path here = fs::current_path(error);
    // lexically_relative gives an empty path when no relative path exists, and a path starting
    // with ".." when the program lies outside this folder. Both cases, and a failed current_path,
    // use the absolute path instead.
    const fs::path below = error ? fs::path() : program.lexically_relative(here);
    return ShellWord(!below.empty() && *below.begin() != ".." ? below.string() : program.string());
}

// Serves for ever, scripting `answers` for every questionnaire as it appears and telling each
// answers request.
[[noreturn]] void ServeAnswers(ServiceDouble &service, const std::string &answers, int surveyId)
{
    // The double serves on its own thread; here new publications get the scripted answers.
    std::set<int> scripted;
    // The --survey id is scripted at once and recorded, so the polling loop does not script it a
    // second time if it shows up among the published ids.
    if (surveyId > 0) {
        service.ScriptAnswers(surveyId, {answers});
        scripted.insert(surveyId);
    }
    // Requests() is treated as the full list so far, and only entries from requestsSeen on are
    // reported, so each request is printed once.
    size_t requestsSeen = 0;
    for (;;) {
        const std::vector<ServiceDouble::Request> requests = service.Requests();
        for (; requestsSeen < requests.size(); ++requestsSeen) {
            const ServiceDouble::Request &r = requests[requestsSeen];
            const auto from = r.Query.find("lastupdate");
            const auto id = r.Query.find("surveyid");
            // Only requests carrying both the lastupdate and surveyid query parameters are
            // reported as answers requests.
            if (from == r.Query.end() || id == r.Query.end())
                continue;
            std::printf("Answers asked for questionnaire %s from \"%s\"\n", id->second.c_str(), from->second.c_str());
            std::fflush(stdout);
        }
        for (int id : service.PublishedIds()) {
            // set::insert tells whether the id was new, so each publication is scripted only once.
            if (scripted.insert(id).second) {
                service.ScriptAnswers(id, {answers});
                std::printf("Answers scripted for questionnaire %d\n", id);
                std::fflush(stdout);
            }
        }
        // Polling interval: new publications and requests are noticed within about 300 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}

}  // namespace

int main(int argc, char **argv)
{
    Options options;
    try {
        // Usage errors exit with status 2 and a hint. Failures while starting or serving exit with
        // status 1.
        options = ParseCommandLine(argc, argv);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "tavlo_service_double: %s\nTry tavlo_service_double --help\n", e.what());
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    try {
        // An answers file that is given but empty is refused, because an empty answers string
        // would send main into plain Wait() below.
        const std::string answers = options.answersFile.empty() ? "" : ReadBounded(options.answersFile);
        if (!options.answersFile.empty() && answers.empty())
            throw std::runtime_error(options.answersFile + " is empty");
        const std::string folder = options.dataFolder.empty() ? DefaultDataFolder() : options.dataFolder;
        ServiceDouble service(options.port, folder);

        ServiceDouble::Account demo;
        demo.Email = "demo@example.com";
        demo.Password = "demo";
        demo.FirstName = "Demo";
        demo.LastName = "User";
        demo.PasswordHint = "the word demo";
        // The demo account is added only when the data folder does not already hold it, so a
        // restart keeps the same account.
        if (!service.HasAccount(demo.Email))
            service.AddAccount(demo);
        if (options.dripMs > 0) {
            service.SetFailure(ServiceDouble::Failure::Drip);
            service.SetSlowPauseMs(options.dripMs);
        }

        std::printf("Service double listening at %s\n", service.BaseUrl().c_str());
        std::printf("Account: %s / %s\n", demo.Email.c_str(), demo.Password.c_str());
        // The count of questionnaires the double holds at start. With a count of 1 the word stays
        // singular.
        const size_t held = service.PublishedIds().size();
        std::printf("Data folder: %s (%zu questionnaire%s)\n", folder.c_str(), held, held == 1 ? "" : "s");
        std::printf("Try:  TAVLO_SERVICE_URL=%s %s\n", service.BaseUrl().c_str(), ProgramToTry().c_str());
        std::fflush(stdout);
        // Without answers, the main thread waits on the service. With answers, it polls for ever
        // in ServeAnswers.
        if (answers.empty())
            service.Wait();
        else
            ServeAnswers(service, answers, options.surveyId);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tavlo_service_double: %s\n", e.what());
        return 1;
    }
    return 0;
}
