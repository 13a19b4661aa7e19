#pragma once
// The library's entry points. The program calls the two registration routines when the user adds
// the add-in to the mail client or removes it; the mail client asks DllGetClassObject for the
// add-in object and the Options page, and DllCanUnloadNow before it unloads the library.
//
// Registration writes, in the settings store that stands in for the registry, the class and
// ProgID keys of the add-in object and of the Options page (the program tells from the page's
// class key that the add-in is registered), and the add-in's key for the mail client with its
// load settings. Unregistering removes them all, the toolbar's stored place with them.

#include <string>

class IAddinClassFactory;
class SettingsStore;

// Result codes of the entry points.
constexpr int kAddinOk = 0;
constexpr int kAddinFalse = 1;
constexpr int kAddinFail = static_cast<int>(0x80004005u);

// Writes the registration into `store`; `libraryPath` is where the host loads the library from.
void RegisterAddInServer(SettingsStore &store, const std::string &libraryPath);
// Removes the registration from `store`; keys already gone are no error.
void UnregisterAddInServer(SettingsStore &store);

// The lock file "tavloAddinMutex" in the user's runtime folder, as found when the library was
// loaded. Every process that has the library loaded holds a shared lock on it for as long as the
// library stays loaded, so an installer can tell that the add-in is in use.
std::string AddInMutexPath();

extern "C" {
// Registers into the user's settings file; kAddinOk, or kAddinFail when it cannot be written.
int DllRegisterServer();
// Unregisters from the user's settings file; kAddinOk, or kAddinFail when it cannot be written.
int DllUnregisterServer();
// The factory of the class `classId` (the add-in object's or the Options page's, in any letter
// case); null for any other. The factory belongs to the library.
IAddinClassFactory *DllGetClassObject(const char *classId);
// kAddinOk when no object made by the library is alive, else kAddinFalse.
int DllCanUnloadNow();
}
