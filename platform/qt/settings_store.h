#pragma once
// The settings store in an INI file read and written through QSettings. Each key becomes a group
// ("\Software\Talquist\tavlo\Data" -> "Software/Talquist/tavlo/Data"); text that is valid UTF-8
// is stored readably, any other bytes exactly as bytes. The file and its folder are private to
// the user (0600 / 0700).

#include <memory>
#include <string>

#include "platform/settings.h"

class QSettings;

class QtSettingsStore : public SettingsStore {
public:
    // Opens (without yet creating) the settings file at fileName.
    explicit QtSettingsStore(const std::string &fileName = DefaultFileName());
    ~QtSettingsStore() override;
    QtSettingsStore(const QtSettingsStore &) = delete;
    QtSettingsStore &operator=(const QtSettingsStore &) = delete;

    // $XDG_CONFIG_HOME/Talquist/tavlo.ini, else ~/.config/Talquist/tavlo.ini.
    static std::string DefaultFileName();

    const std::string &FileName() const { return m_fileName; }

    bool KeyExists(const std::string &key) const override;
    bool ValueExists(const std::string &key, const std::string &name) const override;
    std::string ReadString(const std::string &key, const std::string &name,
                           const std::string &defaultValue = std::string()) const override;
    void WriteString(const std::string &key, const std::string &name, const std::string &value) override;
    bool DeleteValue(const std::string &key, const std::string &name) override;
    bool DeleteKey(const std::string &key) override;
    void Flush() override;

private:
    void EnsurePrivateFile();

    std::string m_fileName;
    std::unique_ptr<QSettings> m_settings;
};
