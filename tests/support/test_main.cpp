// main() of every test executable: before any test runs, the environment points the home and
// XDG folders into the build folder, so no test can read or change the real user's settings,
// and Qt draws offscreen.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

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
}

} // namespace

int main(int argc, char **argv)
{
    PrepareTestEnvironment();
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
