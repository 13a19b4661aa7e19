/*
 * Answers three questions about the mail client from a settings store: is it installed, is the
 * program's add-in registered, and is it the default. It also registers or unregisters the add-in
 * by loading the add-in's shared library and calling the entry point the library exports for that.
 */
#include "engine/mailclient/outlook_addin.h"

#include <dlfcn.h>

#include "foundation/exceptions.h"
#include "foundation/sys_utils.h"
#include "platform/addin_keys.h"
#include "platform/settings.h"

const std::string kOutlookAddInClassKey = ClassIdKey(kOptionsPageClassId);
const char *const kOutlookAddInLibrary = "libtavloOutlookAddIn.so";

bool IsOutlookInstalled(const SettingsStore &machine)
{
    return !machine.ReadString("\\Software\\Classes\\Outlook.Application\\CLSID", "").empty();
}

bool IsOutlookAddInRegistered(const SettingsStore &machine)
{
    return machine.KeyExists(kOutlookAddInClassKey);
}

void RegisterOutlookAddInLibrary(const std::string &path, bool doRegister)
{
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw Exception("Could not load " + path);
    // Closes the library handle on every way out, including the throws below and a throwing entry
    // point, so a failed attempt never leaves the library loaded.
    struct Unload {
        void *handle;
        ~Unload() { dlclose(handle); }
    } unload{library};

    using Proc = int (*)();
    void *symbol = dlsym(library, doRegister ? "DllRegisterServer" : "DllUnregisterServer");
    if (symbol == nullptr)
        throw Exception("Could not find the registration procedure in " + path);
    Proc proc = reinterpret_cast<Proc>(symbol);
    // Any non-zero result counts as failure; unregistering reports it with the same "register"
    // message.
    if (proc() != 0)
        throw Exception("Could not successfully register " + path);
}

void RegisterOutlookAddIn(bool doRegister)
{
    // Beside the program in the build tree; in the prefix's private library folder once installed.
    RegisterOutlookAddInLibrary(ProgramFilePath(GetModuleDirectory(), kOutlookAddInLibrary, "lib/tavlo"),
                                doRegister);
}

std::string GetDefaultMailClient(const SettingsStore &machine)
{
    return machine.ReadString("\\Software\\Clients\\Mail", "");
}

bool IsOutlookDefaultMailClient(const SettingsStore &machine)
{
    return GetDefaultMailClient(machine) == "Microsoft Outlook";
}
