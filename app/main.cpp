#include "app/startup/accessible_application.h"
#include "app/startup/browser_environment.h"
#include "app/startup/program_startup.h"
#include "app/startup/tavlo_application.h"
#include "platform/webengine/html_view.h"
#include "platform/qt/settings_store.h"

int main(int argc, char **argv)
{
    PrepareBrowserEngineEnvironment();
    // The preview's own link scheme must be known before the application object exists.
    RegisterHtmlViewSchemes();
    HideOffscreenWindowsFromScreenReaders();
    TTavloApplication app(argc, argv);
    QtSettingsStore settings;
    TStartupDeps deps;
    deps.settings = &settings;
    TProgramStartup startup(std::move(deps));
    return startup.Run(QCoreApplication::arguments().mid(1));
}
