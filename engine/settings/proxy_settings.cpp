/*
 * Reads and writes the proxy's stored values by walking one table whose rows pair a ProxySettings
 * member pointer with its stored name. The agent belongs to ProxyDetails rather than to that
 * table, so it is read and written on its own after it.
 */
#include "engine/settings/proxy_settings.h"

#include "platform/settings.h"

namespace {

const ProxyTextSetting kProxyTextSettings[] = {
    {&ProxySettings::host, "Proxy Address", "Proxy &Address:", "eProxyAddress", false},
    {&ProxySettings::user, "Proxy User Name", "&User Name:", "eProxyUserName", false},
    {&ProxySettings::password, "Proxy Password", "&Password:", "eProxyPassword", true},
};

const char kProxyAgentValue[] = "Proxy Agent";

}  // namespace

std::span<const ProxyTextSetting> ProxyTextSettings()
{
    return kProxyTextSettings;
}

ProxyDetails LoadProxyDetails(const SettingsStore &store, const std::string &dataKey)
{
    ProxyDetails proxy;
    // Each row's member pointer selects a field of proxy.Server, so a new row is loaded here and
    // saved below with no further code.
    for (const ProxyTextSetting &setting : ProxyTextSettings())
        proxy.Server.*setting.Field = store.ReadString(dataKey, setting.Key);
    proxy.Agent = store.ReadString(dataKey, kProxyAgentValue);
    return proxy;
}

void SaveProxyDetails(const ProxyDetails &proxy, SettingsKey &key)
{
    for (const ProxyTextSetting &setting : ProxyTextSettings())
        key.WriteString(setting.Key, proxy.Server.*setting.Field);
    key.WriteString(kProxyAgentValue, proxy.Agent);
}
