#include "platform/qt/settings_store.h"

#include "platform/qt/qt_strings.h"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The registry's unnamed default value of a key.
const char *const kDefaultValueName = "(Default)";

QString GroupOf(const std::string &key)
{
    std::string group = NormalizeSettingsKey(key);
    for (char &c : group)
        if (c == '\\')
            c = '/';
    return QStringFromUtf8(group);
}

QString ValuePath(const std::string &key, const std::string &name)
{
    CheckSettingsValueName(name);
    const QString group = GroupOf(key);
    const QString valueName = QStringFromUtf8(name.empty() ? std::string(kDefaultValueName) : name);
    return group.isEmpty() ? valueName : group + '/' + valueName;
}

// Text that survives the trip through QString unchanged is stored as text, so the file stays
// readable; anything else (scrambled passwords, stray bytes) is stored as raw bytes.
QVariant ToStoredValue(const std::string &value)
{
    const QByteArray bytes(value.data(), static_cast<qsizetype>(value.size()));
    const QString text = QString::fromUtf8(bytes);
    if (!bytes.contains('\0') && text.toUtf8() == bytes)
        return QVariant(text);
    return QVariant(bytes);
}

std::string FromStoredValue(const QVariant &stored)
{
    const QByteArray bytes = stored.typeId() == QMetaType::QByteArray ? stored.toByteArray()
                                                                       : stored.toString().toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::string ConfigHome()
{
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char *home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config";
}

} // namespace

QtSettingsStore::QtSettingsStore(const std::string &fileName)
    : m_fileName(fileName),
      m_settings(std::make_unique<QSettings>(QStringFromUtf8(fileName), QSettings::IniFormat))
{
    // Every save writes a new file beside the old one and renames it over: a process killed
    // halfway leaves the previous settings whole, never half of them.
    m_settings->setAtomicSyncRequired(true);
}

QtSettingsStore::~QtSettingsStore()
{
    // Changes made since the last Flush are kept when possible; a destructor must not throw.
    try {
        Flush();
    } catch (const Exception &) {
    }
}

std::string QtSettingsStore::DefaultFileName()
{
    return ConfigHome() + "/Talquist/tavlo.ini";
}

bool QtSettingsStore::KeyExists(const std::string &key) const
{
    m_settings->beginGroup(GroupOf(key));
    const bool exists = !m_settings->allKeys().isEmpty();
    m_settings->endGroup();
    return exists;
}

bool QtSettingsStore::ValueExists(const std::string &key, const std::string &name) const
{
    return m_settings->contains(ValuePath(key, name));
}

std::string QtSettingsStore::ReadString(const std::string &key, const std::string &name,
                                        const std::string &defaultValue) const
{
    const QVariant stored = m_settings->value(ValuePath(key, name));
    return stored.isValid() ? FromStoredValue(stored) : defaultValue;
}

void QtSettingsStore::WriteString(const std::string &key, const std::string &name, const std::string &value)
{
    const QString path = ValuePath(key, name);
    EnsurePrivateFile();
    m_settings->setValue(path, ToStoredValue(value));
}

bool QtSettingsStore::DeleteValue(const std::string &key, const std::string &name)
{
    const QString path = ValuePath(key, name);
    if (!m_settings->contains(path))
        return false;
    m_settings->remove(path);
    return true;
}

bool QtSettingsStore::DeleteKey(const std::string &key)
{
    if (!KeyExists(key))
        return false;
    m_settings->remove(GroupOf(key));
    return true;
}

void QtSettingsStore::Flush()
{
    if (m_settings->allKeys().isEmpty() && !fs::exists(m_fileName))
        return; // nothing stored yet: leave no empty file behind
    EnsurePrivateFile();
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        throw ESettingsError("Could not write the settings file " + m_fileName + ".");
    chmod(m_fileName.c_str(), S_IRUSR | S_IWUSR);
}

// The file must exist with mode 0600 before QSettings first writes it: its atomic save copies the
// permissions of the file it replaces, and would otherwise use the umask's.
void QtSettingsStore::EnsurePrivateFile()
{
    const fs::path file(m_fileName);
    const fs::path folder = file.parent_path();
    if (!folder.empty() && !fs::exists(folder)) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            throw ESettingsError("Could not create the settings folder " + folder.string() + ": " + ec.message());
        chmod(folder.c_str(), S_IRWXU);
    }
    const int fd = open(m_fileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0)
        throw ESettingsError("Could not create the settings file " + m_fileName + ": " + std::strerror(errno));
    fchmod(fd, S_IRUSR | S_IWUSR);
    close(fd);
}
