#pragma once
// The proxy details the user sets in the Options: the proxy every web transfer goes through,
// with its log-in, and the agent string web-service calls name themselves by. The stored names,
// the Options' boxes and the reading and writing all go by one list of the proxy's text
// settings, so a new one is a field of ProxySettings, its use in the transfer and a row in
// that list.

#include <span>
#include <string>

#include "platform/transfer.h"

class SettingsKey;
class SettingsStore;

// It travels whole: from the settings store to the Options and back, and to every transfer.
struct ProxyDetails {
    ProxySettings Server;  // host is the address as entered ("host:port" or a URL)
    std::string Agent;     // the user agent web-service calls send; empty: libcurl's own
    bool operator==(const ProxyDetails &) const = default;
};

// One text setting of the proxy server: where it lives, its stored name and its Options box.
struct ProxyTextSetting {
    std::string ProxySettings::*Field;
    const char *Key;      // name in the program's "Data" key; stored files rely on it
    const char *Caption;  // the Options' label, with its access key
    const char *BoxName;  // object name of the Options' box
    bool Secret;          // typed unseen, as a password
};

// Every text setting of ProxySettings the user sets, in the Options' order.
std::span<const ProxyTextSetting> ProxyTextSettings();

// Reads the proxy values of `dataKey`; missing ones are empty.
ProxyDetails LoadProxyDetails(const SettingsStore &store, const std::string &dataKey);
// Writes every proxy value into `key`.
void SaveProxyDetails(const ProxyDetails &proxy, SettingsKey &key);
