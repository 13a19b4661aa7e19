// Stand-ins for the mail-client add-in library, built three ways to exercise registration:
// ADDIN_STUB_OK (both entry points succeed and log their call), ADDIN_STUB_FAILING (both return
// an error code) and ADDIN_STUB_NO_ENTRY (no registration entry points at all).

#include <cstdio>
#include <cstdlib>

namespace {

int Log(const char *what)
{
    if (const char *path = std::getenv("TAVLO_TEST_ADDIN_LOG")) {
        if (std::FILE *f = std::fopen(path, "a")) {
            std::fprintf(f, "%s\n", what);
            std::fclose(f);
        }
    }
    return 0;
}

} // namespace

#if defined(ADDIN_STUB_OK)
extern "C" int DllRegisterServer() { return Log("register"); }
extern "C" int DllUnregisterServer() { return Log("unregister"); }
#elif defined(ADDIN_STUB_FAILING)
extern "C" int DllRegisterServer() { return Log("register") - 2147467259; }
extern "C" int DllUnregisterServer() { return Log("unregister") - 2147467259; }
#else
extern "C" int SomethingElse() { return Log("other"); }
#endif
