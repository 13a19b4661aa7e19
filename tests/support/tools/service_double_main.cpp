// Runs the service double on its own so a person can try tavlo against it locally:
//   tavlo_service_double [port] [--answers FILE [--survey ID]] [--drip MS]
// then start tavlo with TAVLO_SERVICE_URL set to the address it prints. With --answers, every
// questionnaire published from then on (and questionnaire ID, published earlier elsewhere)
// answers the answers GET with the document in FILE; each answers GET is printed with the date
// it asks from. With
// --drip, every request is answered one byte per MS milliseconds, for ever (a hostile server).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/service_double.h"

namespace {

std::string ReadFile(const char *fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw std::runtime_error(std::string("cannot read ") + fileName);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        int port = 0;
        std::string answers;
        int dripMs = 0;
        int surveyId = 0;
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--answers") == 0 && i + 1 < argc)
                answers = ReadFile(argv[++i]);
            else if (std::strcmp(argv[i], "--survey") == 0 && i + 1 < argc)
                surveyId = std::atoi(argv[++i]);
            else if (std::strcmp(argv[i], "--drip") == 0 && i + 1 < argc)
                dripMs = std::atoi(argv[++i]);
            else
                port = std::atoi(argv[i]);
        }
        ServiceDouble service(port);

        ServiceDouble::Account demo;
        demo.Email = "demo@example.com";
        demo.Password = "demo";
        demo.FirstName = "Demo";
        demo.LastName = "User";
        demo.PasswordHint = "the word demo";
        service.AddAccount(demo);
        if (dripMs > 0) {
            service.SetFailure(ServiceDouble::Failure::Drip);
            service.SetSlowPauseMs(dripMs);
        }

        std::printf("Service double listening at %s\n", service.BaseUrl().c_str());
        std::printf("Account: %s / %s\n", demo.Email.c_str(), demo.Password.c_str());
        std::printf("Try:  TAVLO_SERVICE_URL=%s tavlo\n", service.BaseUrl().c_str());
        std::fflush(stdout);
        if (answers.empty()) {
            service.Wait();
            return 0;
        }
        // The double serves on its own thread; here new publications get the scripted answers.
        std::set<int> scripted;
        if (surveyId > 0) {
            service.ScriptAnswers(surveyId, {answers});
            scripted.insert(surveyId);
        }
        size_t requestsSeen = 0;
        for (;;) {
            const std::vector<ServiceDouble::Request> requests = service.Requests();
            for (; requestsSeen < requests.size(); ++requestsSeen) {
                const ServiceDouble::Request &r = requests[requestsSeen];
                const auto from = r.Query.find("lastupdate");
                const auto id = r.Query.find("surveyid");
                if (from == r.Query.end() || id == r.Query.end())
                    continue;
                std::printf("Answers asked for questionnaire %s from \"%s\"\n", id->second.c_str(), from->second.c_str());
                std::fflush(stdout);
            }
            for (int id : service.PublishedIds()) {
                if (scripted.insert(id).second) {
                    service.ScriptAnswers(id, {answers});
                    std::printf("Answers scripted for questionnaire %d\n", id);
                    std::fflush(stdout);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "service double: %s\n", e.what());
        return 1;
    }
    return 0;
}
