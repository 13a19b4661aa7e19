#pragma once
// The mail client on this machine: whether it is there and the default, and the registration of
// the program's add-in for it.

#include <string>

class SettingsStore;

// Key whose presence tells that the add-in is registered (its options page's class).
extern const std::string kOutlookAddInClassKey;
// File name of the add-in library beside the program.
extern const char *const kOutlookAddInLibrary;

// True when the mail client's automation name resolves to a class id in `machine`.
bool IsOutlookInstalled(const SettingsStore &machine);
// True when the add-in's class key exists in `machine`.
bool IsOutlookAddInRegistered(const SettingsStore &machine);
// Registers (true) or unregisters (false) the add-in library beside the program; raises
// Exception "Could not load ...", "Could not find the registration procedure in ..." or
// "Could not successfully register ...".
void RegisterOutlookAddIn(bool doRegister);
// The same for the library at `path`. The entry points are `int DllRegisterServer()` and
// `int DllUnregisterServer()`, 0 meaning success.
void RegisterOutlookAddInLibrary(const std::string &path, bool doRegister);

// The default value of "\Software\Clients\Mail" in `machine`; empty when the key is missing.
std::string GetDefaultMailClient(const SettingsStore &machine);
bool IsOutlookDefaultMailClient(const SettingsStore &machine);
