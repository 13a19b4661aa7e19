#include "app/startup/program_startup.h"
#include "app/startup/tavlo_application.h"
#include "platform/qt/settings_store.h"

int main(int argc, char **argv)
{
    TTavloApplication app(argc, argv);
    QtSettingsStore settings;
    TStartupDeps deps;
    deps.settings = &settings;
    TProgramStartup startup(std::move(deps));
    return startup.Run(QCoreApplication::arguments().mid(1));
}
