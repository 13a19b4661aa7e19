#pragma once
// The program's web-service client pointed at a service double. The environment's service address
// wins over any setting, so both helpers clear it.

#include <cstdlib>
#include <string>

#include "engine/service/tavlo_service.h"
#include "platform/settings.h"
#include "tests/support/service_double.h"

// Client settings that reach `service` signed in as `account`.
inline TavloSvcSettings ClientSettings(const ServiceDouble &service, const ServiceDouble::Account &account)
{
    unsetenv(kTavloSvcUrlEnvironment);
    TavloSvcSettings settings;
    settings.ServiceUrl = service.BaseUrl();
    settings.Account.Email = account.Email;
    settings.Account.Password = account.Password;
    return settings;
}

// Stores `url` as the service address the program reads at its start.
inline void StoreServiceAddress(SettingsStore &store, const std::string &url)
{
    unsetenv(kTavloSvcUrlEnvironment);
    store.WriteString("\\Software\\Talquist\\tavlo", kTavloSvcUrlSetting, url);
}
