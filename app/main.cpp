#include "app/startup/program_startup.h"
#include "app/startup/tavlo_application.h"
#include "platform/webengine/html_view.h"
#include "platform/qt/settings_store.h"

#include <QtGlobal>

#include <unistd.h>

int main(int argc, char **argv)
{
    // The browser engine will not start its sandbox for root and would end the whole program the
    // first time a preview or report is shown; run as root (a container, a test machine), the
    // views go without it.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The preview's own link scheme must be known before the application object exists.
    RegisterHtmlViewSchemes();
    TTavloApplication app(argc, argv);
    QtSettingsStore settings;
    TStartupDeps deps;
    deps.settings = &settings;
    TProgramStartup startup(std::move(deps));
    return startup.Run(QCoreApplication::arguments().mid(1));
}
