#pragma once
// The browser engine reads some of its settings from the environment once, when it starts; the
// program puts in what it needs before the application object exists.

#include <functional>
#include <string>
#include <vector>

// One environment variable to set.
struct TEnvironmentSetting {
    std::string name;
    std::string value;
};

// The settings the program adds to the environment `lookup` reads (the value of a variable,
// nullptr when it is not set), running as root or not. A variable the user set is left alone.
std::vector<TEnvironmentSetting> BrowserEngineEnvironment(const std::function<const char *(const char *)> &lookup,
                                                          bool runAsRoot);

// Applies BrowserEngineEnvironment to this process. Must run before the application object.
void PrepareBrowserEngineEnvironment();
