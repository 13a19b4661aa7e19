/*
 * Registers the add-in and its Options page as in-process classes in a settings store, hands the
 * host class factories by class id, and reports whether the library may be unloaded. kClasses
 * drives both RegisterAddInServer and UnregisterAddInServer, so each class has its class key,
 * server path and ProgID keys written and removed together. The two exported registration routines
 * open the user's settings, run one of these steps and flush, turning any exception into
 * kAddinFail. Loading the library also takes a shared lock on a per-user file that stays held
 * while the library is loaded.
 */
#include "addin/addin_entry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <memory>

#include <QtGlobal>

#include "addin/addin_host.h"
#include "addin/addin_module.h"
#include "platform/addin_keys.h"
#include "addin/addin_object.h"
#include "addin/options_page.h"
#include "foundation/sys_utils.h"
#include "platform/qt/settings_store.h"
#include "platform/settings.h"

namespace {

// One registered class: its class id, its ProgID, and the display name written as the default
// value of both keys.
struct ComClass {
    const char *ClassId;
    const char *ProgId;
    const char *Name;
};

// Registration and unregistration both walk these entries in order, so a class added here is
// registered and removed with no other change.
const ComClass kClasses[] = {
    {kAddInClassId, kAddInProgId, kAddInName},
    {kOptionsPageClassId, kOptionsPageProgId, "tavloOptions"},
};

std::string ProgIdKey(const ComClass &item)
{
    return std::string(kClassesKey) + item.ProgId;
}

// Writes the class key with its server path and threading model, then the ProgID key that points
// back to the class id, so each can be found from the other.
void RegisterClass(SettingsStore &store, const ComClass &item, const std::string &libraryPath)
{
    const std::string classKey = ClassIdKey(item.ClassId);
    store.WriteString(classKey, "", item.Name);
    store.WriteString(classKey + "\\InprocServer32", "", libraryPath);
    store.WriteString(classKey + "\\InprocServer32", "ThreadingModel", "Apartment");
    store.WriteString(classKey + "\\ProgID", "", item.ProgId);
    store.WriteString(ProgIdKey(item), "", item.Name);
    store.WriteString(ProgIdKey(item) + "\\CLSID", "", item.ClassId);
}

// Runs a registration step against the user's settings file; no exception leaves the library.
template <typename Step> int RunOnUserSettings(Step step)
{
    // The store is flushed only after the step returns; a step that throws leaves nothing flushed
    // and yields kAddinFail.
    try {
        QtSettingsStore store;
        step(store);
        store.Flush();
        return kAddinOk;
    } catch (...) {
        return kAddinFail;
    }
}

class AddInFactory : public IAddinClassFactory {
public:
    std::unique_ptr<IAddinObject> CreateInstance() override
    {
        return std::make_unique<TtavloInOutlook>(std::make_shared<QtSettingsStore>());
    }
};

class OptionsPageFactory : public IAddinClassFactory {
public:
    std::unique_ptr<IAddinObject> CreateInstance() override { return std::make_unique<TtavloOptions>(); }
};

bool SameClassId(const char *a, const char *b)
{
    // A null id on either side never matches; otherwise the ids compare without regard to letter
    // case.
    return a && b && qstricmp(a, b) == 0;
}

std::string LockFilePath()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset or empty runtime folder falls back to a per-user name under /tmp, for example
    // "/tmp/tavloAddinMutex-1000" for user id 1000.
    if (runtime && *runtime)
        return std::string(runtime) + "/tavloAddinMutex";
    return "/tmp/tavloAddinMutex-" + std::to_string(::getuid());
}

// Takes the shared lock when the library is loaded and keeps it until the process lets go of
// the library; the descriptor is never closed on purpose.
struct AddInMutex {
    AddInMutex() : path(LockFilePath())
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0 && ::flock(fd, LOCK_SH) != 0)
            ::close(fd);
    }
    const std::string path;
};

const AddInMutex &TheAddInMutex()
{
    static const AddInMutex mutex;
    return mutex;
}
// Binding this reference at namespace scope constructs the lock when the library is loaded, not on
// the first call to AddInMutexPath.
[[maybe_unused]] const AddInMutex &g_addInMutex = TheAddInMutex();

} // namespace

std::string AddInMutexPath()
{
    return TheAddInMutex().path;
}

void RegisterAddInServer(SettingsStore &store, const std::string &libraryPath)
{
    for (const ComClass &item : kClasses)
        RegisterClass(store, item, libraryPath);
    store.WriteString(kAddInKey, "FriendlyName", kAddInName);
    store.WriteString(kAddInKey, "Description", "");
    store.WriteInteger(kAddInKey, "LoadBehavior", 3);
    store.WriteInteger(kAddInKey, "CommandLineSafe", 0);
}

void UnregisterAddInServer(SettingsStore &store)
{
    store.DeleteKey(kAddInKey);
    for (const ComClass &item : kClasses) {
        store.DeleteKey(ClassIdKey(item.ClassId));
        store.DeleteKey(ProgIdKey(item));
    }
}

extern "C" int DllRegisterServer()
{
    // The address of this very function locates the loaded library, whose path goes into the
    // InprocServer32 keys; with no path found, nothing is written.
    const std::string libraryPath = GetModuleFileNameClean(reinterpret_cast<const void *>(&DllRegisterServer));
    if (libraryPath.empty())
        return kAddinFail;
    return RunOnUserSettings([&](SettingsStore &store) { RegisterAddInServer(store, libraryPath); });
}

extern "C" int DllUnregisterServer()
{
    return RunOnUserSettings([](SettingsStore &store) { UnregisterAddInServer(store); });
}

extern "C" IAddinClassFactory *DllGetClassObject(const char *classId)
{
    static AddInFactory addInFactory;
    static OptionsPageFactory optionsPageFactory;
    if (SameClassId(classId, kAddInClassId))
        return &addInFactory;
    if (SameClassId(classId, kOptionsPageClassId))
        return &optionsPageFactory;
    return nullptr;
}

extern "C" int DllCanUnloadNow()
{
    // Every add-in object and Options page carries a TLiveObject member, so a zero count means
    // none of them is alive.
    return TLiveObject::Count() == 0 ? kAddinOk : kAddinFalse;
}
