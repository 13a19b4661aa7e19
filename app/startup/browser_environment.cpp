#include "app/startup/browser_environment.h"

#include <cstdlib>

#include <unistd.h>

std::vector<TEnvironmentSetting> BrowserEngineEnvironment(const std::function<const char *(const char *)> &lookup,
                                                          bool runAsRoot)
{
    std::vector<TEnvironmentSetting> settings;
    // The engine will not start its sandbox for root and would end the whole program the first
    // time a preview or report is shown; run as root (a container, a test machine), the views go
    // without it.
    const char *sandbox = lookup("QTWEBENGINE_DISABLE_SANDBOX");
    if (runAsRoot && (sandbox == nullptr || *sandbox == '\0'))
        settings.push_back({"QTWEBENGINE_DISABLE_SANDBOX", "1"});
    // On Linux the engine keeps its pages out of the accessibility tree unless told otherwise:
    // a screen reader would find the question list, the preview and the report empty. Whoever
    // set the variable, to on or to off, has chosen.
    if (lookup("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY") == nullptr)
        settings.push_back({"QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1"});
    return settings;
}

void PrepareBrowserEngineEnvironment()
{
    for (const TEnvironmentSetting &s : BrowserEngineEnvironment([](const char *name) { return std::getenv(name); },
                                                                 geteuid() == 0))
        setenv(s.name.c_str(), s.value.c_str(), 1);
}
