/*
 * Checks which environment settings BrowserEngineEnvironment returns, given the variables already
 * set and whether the process runs as root. Settings turns a map into the lookup function the call
 * takes, with null for a name that is absent, and gathers the result into a map by name, so each
 * case compares the whole set. An empty value counts as the user's choice for accessibility but as
 * unset for the sandbox.
 */
#include "app/startup/browser_environment.h"

#include <map>

#include <gtest/gtest.h>

namespace {

using Env = std::map<std::string, std::string>;

std::map<std::string, std::string> Settings(const Env &env, bool root)
{
    std::map<std::string, std::string> set;
    // A name returned twice keeps only its last value in the map.
    for (const TEnvironmentSetting &s : BrowserEngineEnvironment(
             [&env](const char *name) {
                 const auto it = env.find(name);
                 // Null, not an empty string, marks an unset variable; the empty-value cases
                 // depend on the two being told apart.
                 return it == env.end() ? nullptr : it->second.c_str();
             },
             root))
        set[s.name] = s.value;
    return set;
}

// The pages reach the screen reader unless the user chose otherwise; the sandbox goes only for
// root, and only when the user did not say.
TEST(BrowserEnvironment, SetsOnlyWhatTheUserLeftOpen)
{
    const char *const a11y = "QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY";
    const char *const sandbox = "QTWEBENGINE_DISABLE_SANDBOX";
    const struct {
        const char *name;
        Env env;
        bool root;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"nothing set", {}, false, {{a11y, "1"}}},
        {"nothing set, root", {}, true, {{a11y, "1"}, {sandbox, "1"}}},
        {"accessibility off", {{a11y, "0"}}, false, {}},
        {"accessibility set empty", {{a11y, ""}}, false, {}},
        {"accessibility on", {{a11y, "1"}}, true, {{sandbox, "1"}}},
        {"sandbox chosen, root", {{sandbox, "0"}}, true, {{a11y, "1"}}},
        {"sandbox empty, root", {{sandbox, ""}}, true, {{a11y, "1"}, {sandbox, "1"}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Settings(c.env, c.root), c.expected) << c.name;
}

}  // namespace
