// The library's entry points: registration in the settings store (directly and through dlopen,
// the way the program calls it), the class factories and the unload check, and the lock that
// tells the library is loaded.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "addin/addin_entry.h"
#include "addin/addin_host.h"
#include "addin/addin_module.h"
#include "addin/options_page.h"
#include "platform/qt/settings_store.h"
#include "platform/settings.h"
#include "tests/addin/addin_test_support.h"

namespace {

// The key the program checks to tell the add-in is registered.
const char *const kProgramsClassKey = "\\SOFTWARE\\Classes\\CLSID\\{F0259462-4902-49A1-B018-D684E6B13DB9}";
// Class keys written by registration. Both unregister tests expect every one of them to be gone
// afterwards.
const char *const kClassKeys[] = {
    kProgramsClassKey,
    "\\SOFTWARE\\Classes\\CLSID\\{0685FD9A-8E55-4EAC-AC8D-029551AEBC3A}",
    "\\SOFTWARE\\Classes\\tavloOutlookAddIn.tavloInOutlook",
    "\\SOFTWARE\\Classes\\tavloOutlookAddIn.tavloOptions",
};

TEST(Registration, WritesTheClassesAndTheMailClientsKey)
{
    MemorySettingsStore store;
    // The path given here is what the program's class key records as its InprocServer32 value.
    RegisterAddInServer(store, "/opt/tavlo/libtavloOutlookAddIn.so");

    for (const char *key : kClassKeys)
        EXPECT_TRUE(store.KeyExists(key)) << key;
    EXPECT_EQ(store.ReadString(std::string(kProgramsClassKey) + "\\InprocServer32", ""),
              "/opt/tavlo/libtavloOutlookAddIn.so");
    EXPECT_EQ(store.ReadString("\\SOFTWARE\\Classes\\tavloOutlookAddIn.tavloOptions\\CLSID", ""),
              "{F0259462-4902-49A1-B018-D684E6B13DB9}");

    // The add-in's entry under the mail client's add-in keys, with the values the client reads to
    // load it.
    const std::string addInKey = "\\Software\\Microsoft\\Office\\Outlook\\AddIns\\tavloOutlookAddIn.tavloInOutlook";
    EXPECT_EQ(store.ReadString(addInKey, "FriendlyName"), "tavloInOutlook");
    // Description exists but is empty; ValueExists tells that apart from a missing value.
    EXPECT_TRUE(store.ValueExists(addInKey, "Description"));
    EXPECT_EQ(store.ReadString(addInKey, "Description", "<none>"), "");
    // LoadBehavior and CommandLineSafe are stored as the strings "3" and "0".
    EXPECT_EQ(store.ReadString(addInKey, "LoadBehavior"), "3");
    EXPECT_EQ(store.ReadString(addInKey, "CommandLineSafe"), "0");
}

TEST(Registration, UnregisteringRemovesEverythingWithTheToolbarsPlace)
{
    MemorySettingsStore store;
    // A value of the program itself, outside the add-in's keys; it must survive unregistering.
    store.WriteString("\\Software\\Talquist\\tavlo\\Data", "Email", "a@example.com");
    RegisterAddInServer(store, "/x.so");
    // A stored toolbar place under kAddInKey, so the test can check that unregistering removes it
    // along with the class keys.
    store.WriteInteger(kAddInKey, "tavlo_Left", 40);

    UnregisterAddInServer(store);
    for (const char *key : kClassKeys)
        EXPECT_FALSE(store.KeyExists(key)) << key;
    EXPECT_FALSE(store.KeyExists(kAddInKey));
    EXPECT_EQ(store.ReadString("\\Software\\Talquist\\tavlo\\Data", "Email"), "a@example.com");

    // A second unregister on a store with nothing left to remove must not throw.
    EXPECT_NO_THROW(UnregisterAddInServer(store)) << "removing twice";
}

// Points the user's settings file into a temporary folder for one test.
class UserSettings {
public:
    // Remembers the old XDG_CONFIG_HOME, or an empty string if it is unset, then points it at a
    // temporary folder. The library's entry points then write the user's settings file where
    // File() expects it.
    UserSettings() : m_old(std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "")
    {
        setenv("XDG_CONFIG_HOME", m_dir.path().c_str(), 1);
    }
    ~UserSettings() { setenv("XDG_CONFIG_HOME", m_old.c_str(), 1); }
    const TempDir &Dir() const { return m_dir; }
    // The settings file the entry points write, below the temporary config folder.
    std::string File() const { return m_dir.file("Talquist/tavlo.ini"); }

private:
    TempDir m_dir;
    std::string m_old;
};

// The entry points as the program reaches them.
struct LoadedLibrary {
    // RTLD_NOW resolves every symbol at load time, so a library with unresolved symbols fails here
    // instead of at the first call.
    LoadedLibrary() : handle(dlopen(TAVLO_ADDIN_LIBRARY, RTLD_NOW)) {}
    ~LoadedLibrary()
    {
        if (handle)
            dlclose(handle);
    }
    // Calls a parameterless entry point by name and returns -1 when the symbol is missing, so a
    // missing entry point fails the comparison with 0.
    int Call(const char *name) const
    {
        auto entry = reinterpret_cast<int (*)()>(dlsym(handle, name));
        return entry ? entry() : -1;
    }
    void *handle;
};

TEST(Registration, EntryPointsWriteAndRemoveTheUsersSettings)
{
    UserSettings user;
    LoadedLibrary library;
    ASSERT_NE(library.handle, nullptr) << dlerror();

    // The entry points return 0 on success.
    ASSERT_EQ(library.Call("DllRegisterServer"), 0);
    {
        // A separate store reads the file the library wrote. The scope ends before unregistering,
        // so the store below reads the file afresh.
        QtSettingsStore store(user.File());
        EXPECT_TRUE(store.KeyExists(kProgramsClassKey));
        // The registered path is compared with the canonical form of the build path, so it must
        // name the same file.
        EXPECT_EQ(std::filesystem::path(store.ReadString(std::string(kProgramsClassKey) + "\\InprocServer32", "")),
                  std::filesystem::canonical(TAVLO_ADDIN_LIBRARY));
    }

    ASSERT_EQ(library.Call("DllUnregisterServer"), 0);
    QtSettingsStore store(user.File());
    EXPECT_FALSE(store.KeyExists(kProgramsClassKey));
    EXPECT_FALSE(store.KeyExists(kAddInKey));
}

TEST(Registration, SettingsThatCannotBeWrittenAreReportedAsFailure)
{
    UserSettings user;
    // A file where the settings folder belongs.
    WriteFileBytes(user.Dir().file("Talquist"), "in the way");
    // A plain file named "Talquist" stands where the settings folder must be created, so writing
    // fails and DllRegisterServer returns nonzero.
    EXPECT_NE(DllRegisterServer(), 0);
}

// ---- objects for the host ---------------------------------------------------------------------

TEST(ClassObjects, MakeTheAddInAndTheOptionsPageAndTellWhenTheLibraryIsFree)
{
    TestApplication();
    UserSettings user;
    // An unknown class ID and a null one both give no factory.
    EXPECT_EQ(DllGetClassObject("{00000000-0000-0000-0000-000000000000}"), nullptr);
    EXPECT_EQ(DllGetClassObject(nullptr), nullptr);

    // The add-in's ID is given in lower case, while kClassKeys spells it in upper case, so the
    // lookup must ignore case.
    IAddinClassFactory *addInFactory = DllGetClassObject("{0685fd9a-8e55-4eac-ac8d-029551aebc3a}");
    IAddinClassFactory *pageFactory = DllGetClassObject("{F0259462-4902-49A1-B018-D684E6B13DB9}");
    ASSERT_NE(addInFactory, nullptr);
    ASSERT_NE(pageFactory, nullptr);
    // Factories alone do not keep the library in use.
    EXPECT_EQ(DllCanUnloadNow(), kAddinOk);

    std::unique_ptr<IAddinObject> addIn = addInFactory->CreateInstance();
    std::unique_ptr<IAddinObject> page = pageFactory->CreateInstance();
    EXPECT_NE(dynamic_cast<IAddinExtensibility *>(addIn.get()), nullptr);
    EXPECT_NE(dynamic_cast<IAddinPropertyPage *>(page.get()), nullptr);
    EXPECT_NE(dynamic_cast<QWidget *>(page.get()), nullptr);
    // Any live object made by a factory keeps the library from unloading.
    EXPECT_EQ(DllCanUnloadNow(), kAddinFalse);

    addIn.reset();
    // The page still exists, so unloading is still refused; only after both objects are gone does
    // it report kAddinOk.
    EXPECT_EQ(DllCanUnloadNow(), kAddinFalse);
    page.reset();
    EXPECT_EQ(DllCanUnloadNow(), kAddinOk);
}

// ---- the load lock --------------------------------------------------------------------------------

bool TryExclusiveLock(const std::string &path)
{
    // Opened without O_CREAT, so a missing lock file is not created by the check itself.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return true; // no lock file: nobody holds it
    // flock locks belong to the open file description. A non-blocking exclusive lock on this new
    // descriptor fails whenever another descriptor holds a lock, even one in this same process.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return locked;
}

TEST(LoadLock, HeldWhileTheLibraryIsLoaded)
{
    const std::string path = AddInMutexPath();
    // Some environments have no runtime folder for the lock, and there the test is skipped rather
    // than failed.
    if (!std::filesystem::exists(std::filesystem::path(path).parent_path()))
        GTEST_SKIP() << "no runtime folder for the lock: " << path;
    // The library is linked into this test program, so it is loaded for the whole run and its lock
    // file must exist.
    EXPECT_TRUE(std::filesystem::exists(path));
    // The exclusive lock must fail, showing that the loaded library holds the file.
    EXPECT_FALSE(TryExclusiveLock(path)) << "the loaded library holds no lock on " << path;
}

} // namespace
