// main() of every test executable: before any test runs, the environment points the home and
// XDG folders into the build folder, so no test can read or change the real user's settings,
// and Qt draws offscreen.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace {

// Puts an opener that accepts everything and does nothing in front of PATH, so no test hands a
// page to the real desktop. Test programs run side by side: the script is renamed into place
// whole, never seen half written.
void InstallAcceptingDesktopOpener(const std::string &folder)
{
    std::filesystem::create_directories(folder);
    const std::string script = folder + "/xdg-open";
    const std::string part = script + "." + std::to_string(getpid());
    WriteFileBytes(part, "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(part, std::filesystem::perms::owner_all);
    std::filesystem::rename(part, script);
    const char *path = std::getenv("PATH");
    setenv("PATH", (folder + ":" + (path ? path : "")).c_str(), 1);
}

void PrepareTestEnvironment()
{
    const std::string home = TAVLO_TEST_HOME;
    const std::string runtime = home + "/run";
    std::filesystem::create_directories(home + "/config");
    std::filesystem::create_directories(home + "/data");
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);

    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TAVLO_SOURCE_DIR", TAVLO_TEST_SOURCE_DIR, 0);
    setenv("TAVLO_BINARY_DIR", TAVLO_TEST_BINARY_DIR, 0);
    // Tests talk to peers on loopback: a proxy of the developer's desktop must not stand between.
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        unsetenv(name);
    InstallAcceptingDesktopOpener(home + "/bin");
}

} // namespace

int main(int argc, char **argv)
{
    PrepareTestEnvironment();
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
