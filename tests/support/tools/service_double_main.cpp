// Runs the service double on its own so a person can try tavlo against it locally:
//   tavlo_service_double [port]
// then start tavlo with TAVLO_SERVICE_URL set to the address it prints.

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "tests/support/service_double.h"

int main(int argc, char **argv)
{
    try {
        const int port = argc > 1 ? std::atoi(argv[1]) : 0;
        ServiceDouble service(port);

        ServiceDouble::Account demo;
        demo.Email = "demo@example.com";
        demo.Password = "demo";
        demo.FirstName = "Demo";
        demo.LastName = "User";
        demo.PasswordHint = "the word demo";
        service.AddAccount(demo);

        std::printf("Service double listening at %s\n", service.BaseUrl().c_str());
        std::printf("Account: %s / %s\n", demo.Email.c_str(), demo.Password.c_str());
        std::printf("Try:  TAVLO_SERVICE_URL=%s tavlo\n", service.BaseUrl().c_str());
        std::fflush(stdout);
        service.Wait();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "service double: %s\n", e.what());
        return 1;
    }
    return 0;
}
