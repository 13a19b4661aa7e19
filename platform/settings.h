#pragma once
// The program's settings store, standing in for the per-user registry. Keys are paths such as
// "\Software\Talquist\tavlo\Data" (leading, trailing and doubled "\" do not matter); every value
// is a string of bytes. Numbers are stored as decimal text and Booleans as "0"/"1"; reading a
// missing or non-numeric value as a number gives the caller's default.

#include <map>
#include <string>

#include "foundation/exceptions.h"

// The settings file could not be read or written, or a name cannot be stored.
class ESettingsError : public Exception {
public:
    using Exception::Exception;
};

class SettingsKey;

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // Whether the key holds any value, directly or in a subkey.
    virtual bool KeyExists(const std::string &key) const = 0;
    virtual bool ValueExists(const std::string &key, const std::string &name) const = 0;
    // The stored bytes, or defaultValue when the value is missing.
    virtual std::string ReadString(const std::string &key, const std::string &name,
                                   const std::string &defaultValue = std::string()) const = 0;
    virtual void WriteString(const std::string &key, const std::string &name, const std::string &value) = 0;
    // Removes one value; false when it did not exist.
    virtual bool DeleteValue(const std::string &key, const std::string &name) = 0;
    // Removes the key with its values and subkeys; false when it did not exist.
    virtual bool DeleteKey(const std::string &key) = 0;
    // Writes pending changes to permanent storage; throws ESettingsError when that fails.
    virtual void Flush() = 0;

    int ReadInteger(const std::string &key, const std::string &name, int defaultValue) const;
    void WriteInteger(const std::string &key, const std::string &name, int value);
    // True for a non-zero number, false for zero, defaultValue when missing or not a number.
    bool ReadBool(const std::string &key, const std::string &name, bool defaultValue) const;
    // Writes "1" or "0".
    void WriteBool(const std::string &key, const std::string &name, bool value);

    // A handle on one key, the way the windows open a registry key and then read its values.
    SettingsKey OpenKey(const std::string &key);
};

// One open key of a store; cheap to copy; must not outlive its store.
class SettingsKey {
public:
    SettingsKey(SettingsStore &store, std::string key);

    const std::string &Path() const { return m_key; }
    // The subkey `name` of this key.
    SettingsKey OpenKey(const std::string &name) const;

    bool ValueExists(const std::string &name) const { return m_store->ValueExists(m_key, name); }
    std::string ReadString(const std::string &name, const std::string &defaultValue = std::string()) const
    {
        return m_store->ReadString(m_key, name, defaultValue);
    }
    void WriteString(const std::string &name, const std::string &value) { m_store->WriteString(m_key, name, value); }
    int ReadInteger(const std::string &name, int defaultValue) const
    {
        return m_store->ReadInteger(m_key, name, defaultValue);
    }
    void WriteInteger(const std::string &name, int value) { m_store->WriteInteger(m_key, name, value); }
    bool ReadBool(const std::string &name, bool defaultValue) const
    {
        return m_store->ReadBool(m_key, name, defaultValue);
    }
    void WriteBool(const std::string &name, bool value) { m_store->WriteBool(m_key, name, value); }
    bool DeleteValue(const std::string &name) { return m_store->DeleteValue(m_key, name); }

private:
    SettingsStore *m_store;
    std::string m_key;
};

// The key path in its one canonical form: segments joined by a single "\", no leading or
// trailing "\" ("" is the root). Throws ESettingsError for a segment "." or "..".
std::string NormalizeSettingsKey(const std::string &key);

// Throws ESettingsError for a value name the store cannot keep apart from a key path (one holding
// "/" or "\"). The empty name is the key's default value.
void CheckSettingsValueName(const std::string &name);

// Decimal text of a whole number, with optional sign and surrounding blanks, within int range.
bool ParseSettingsInteger(const std::string &text, int &value);

// A store held in memory only, for tests and for callers that must not touch the user's file.
class MemorySettingsStore : public SettingsStore {
public:
    bool KeyExists(const std::string &key) const override;
    bool ValueExists(const std::string &key, const std::string &name) const override;
    std::string ReadString(const std::string &key, const std::string &name,
                           const std::string &defaultValue = std::string()) const override;
    void WriteString(const std::string &key, const std::string &name, const std::string &value) override;
    bool DeleteValue(const std::string &key, const std::string &name) override;
    bool DeleteKey(const std::string &key) override;
    void Flush() override {}

private:
    // normalized key -> value name -> value
    std::map<std::string, std::map<std::string, std::string>> m_keys;
};
