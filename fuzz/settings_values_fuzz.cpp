// The values of the settings file, as the program reads them at start: every value the main
// window reads, filled from the input, then turned into what the service and transfers use.

#include "engine/settings/main_settings.h"
#include "engine/settings/smtp_settings.h"
#include "engine/service/data_module.h"
#include "engine/service/tavlo_service.h"
#include "platform/settings.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const names[] = {
        "Draft Sort Order", "Sent Sort Order", "Draft Sort Ascending", "Display Getting Started",
        "Email", "CRC", "FirstName", "Mail Transport", "SMTP Server Address", "SMTP Authentication Required",
        "SMTP Password", "SMTP Port", "SMTP SSL Mode", "SMTP CA File", "Proxy Address", "Proxy User Name",
        "Proxy Password", "Proxy Agent", "Send Individually", "SubAccount", "SubAccountIdent",
    };
    const char *const dataKey = "\\Software\\Talquist\\tavlo\\Data";
    // The input is a list of values separated by NUL, given to the names in turn.
    MemorySettingsStore store;
    const std::string input(reinterpret_cast<const char *>(data), size);
    size_t from = 0;
    for (size_t n = 0; from <= input.size(); ++n) {
        const size_t end = std::min(input.find('\0', from), input.size());
        store.WriteString(dataKey, names[n % (sizeof names / sizeof names[0])], input.substr(from, end - from));
        from = end + 1;
    }
    try {
        const TMainSettings settings = LoadMainSettings(store);
        // Whatever the file holds, the senders get a mode they know: an unknown one would be
        // taken for some connection nobody chose.
        if (KnownSmtpSslMode(settings.Smtp.SslMode) != settings.Smtp.SslMode)
            std::abort();
        MakeServiceSettings(settings, store);
        MakeDataModuleSettings(settings, store);
    } catch (const std::exception &) {
        // Refused with a message.
    }
    return 0;
}
