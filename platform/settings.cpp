/*
 * Normalizes settings key paths, parses stored integers, and builds the typed reads and writes on
 * top of a store's string values; MemorySettingsStore keeps those values in a flat map from
 * normalized key to a map of value names. Every entry point normalizes the key first, so "\A//B\"
 * and "A/B" reach the same entry. Subkeys are separate flat entries rather than nested maps, so
 * KeyExists and DeleteKey scan all keys with IsSameOrBelow.
 */
#include "platform/settings.h"

#include <charconv>
#include <climits>
#include <utility>
#include <vector>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Empty segments are dropped, which collapses leading, trailing and doubled separators: "\A//B\"
// gives {"A", "B"}.
std::vector<std::string> KeySegments(const std::string &key)
{
    std::vector<std::string> segments;
    std::string current;
    for (char c : key) {
        if (c == '\\' || c == '/') {
            if (!current.empty())
                segments.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        segments.push_back(std::move(current));
    return segments;
}

// Whether `key` is `ancestor` or lies below it; both normalized.
bool IsSameOrBelow(const std::string &key, const std::string &ancestor)
{
    // The empty ancestor is the root, and every key lies below it.
    if (ancestor.empty())
        return true;
    if (key.size() < ancestor.size() || key.compare(0, ancestor.size(), ancestor) != 0)
        return false;
    // The next character must be a separator, so "A\BC" is not below "A\B" even though it starts
    // with it.
    return key.size() == ancestor.size() || key[ancestor.size()] == '\\';
}

} // namespace

std::string NormalizeSettingsKey(const std::string &key)
{
    // "/" is taken as a separator too: the file format could not keep it inside a name anyway.
    std::string normalized;
    for (const std::string &segment : KeySegments(key)) {
        if (segment == "." || segment == "..")
            throw ESettingsError("Invalid settings key: " + key);
        if (!normalized.empty())
            normalized += '\\';
        normalized += segment;
    }
    return normalized;
}

void CheckSettingsValueName(const std::string &name)
{
    if (name.find_first_of("/\\") != std::string::npos)
        throw ESettingsError("Invalid settings value name: " + name);
}

bool ParseSettingsInteger(const std::string &text, int &value)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first]))
        ++first;
    while (last > first && IsBlank(text[last - 1]))
        --last;
    // from_chars takes no '+', so it is skipped here; "+-5" must be refused explicitly, or
    // from_chars would read the remaining "-5".
    if (first < last && text[first] == '+') {
        ++first;
        if (first < last && text[first] == '-')
            return false;
    }
    if (first == last)
        return false;
    long long parsed = 0;
    const char *begin = text.data() + first;
    const char *end = text.data() + last;
    const auto [ptr, ec] = std::from_chars(begin, end, parsed);
    // The text is parsed as long long and then range-checked, so "3000000000" fails here instead
    // of wrapping; trailing junk such as "12x" leaves ptr short of end.
    if (ec != std::errc() || ptr != end || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

int SettingsStore::ReadInteger(const std::string &key, const std::string &name, int defaultValue) const
{
    int value = defaultValue;
    // ParseSettingsInteger sets value only on success, but defaultValue is returned explicitly
    // anyway.
    if (!ValueExists(key, name) || !ParseSettingsInteger(ReadString(key, name), value))
        return defaultValue;
    return value;
}

void SettingsStore::WriteInteger(const std::string &key, const std::string &name, int value)
{
    WriteString(key, name, std::to_string(value));
}

bool SettingsStore::ReadBool(const std::string &key, const std::string &name, bool defaultValue) const
{
    int value = 0;
    if (!ValueExists(key, name) || !ParseSettingsInteger(ReadString(key, name), value))
        return defaultValue;
    // Any non-zero number reads as true, e.g. "2" or "-1"; "yes" is not a number and gives
    // defaultValue.
    return value != 0;
}

void SettingsStore::WriteBool(const std::string &key, const std::string &name, bool value)
{
    WriteString(key, name, value ? "1" : "0");
}

SettingsKey SettingsStore::OpenKey(const std::string &key)
{
    return SettingsKey(*this, NormalizeSettingsKey(key));
}

SettingsKey::SettingsKey(SettingsStore &store, std::string key)
    : m_store(&store), m_key(NormalizeSettingsKey(key))
{
}

SettingsKey SettingsKey::OpenKey(const std::string &name) const
{
    // Both parts go through the constructor's normalization, so from the root "" this builds
    // "\Name", which becomes "Name"; a name of ".." throws there.
    return SettingsKey(*m_store, m_key + "\\" + name);
}

bool MemorySettingsStore::KeyExists(const std::string &key) const
{
    const std::string wanted = NormalizeSettingsKey(key);
    // A key entry whose values were all deleted stays in the map; it counts as absent here.
    for (const auto &[path, values] : m_keys)
        if (!values.empty() && IsSameOrBelow(path, wanted))
            return true;
    return false;
}

bool MemorySettingsStore::ValueExists(const std::string &key, const std::string &name) const
{
    const auto found = m_keys.find(NormalizeSettingsKey(key));
    return found != m_keys.end() && found->second.count(name) != 0;
}

std::string MemorySettingsStore::ReadString(const std::string &key, const std::string &name,
                                            const std::string &defaultValue) const
{
    const auto found = m_keys.find(NormalizeSettingsKey(key));
    if (found == m_keys.end())
        return defaultValue;
    const auto value = found->second.find(name);
    return value == found->second.end() ? defaultValue : value->second;
}

void MemorySettingsStore::WriteString(const std::string &key, const std::string &name, const std::string &value)
{
    CheckSettingsValueName(name);
    // operator[] creates the key entry on first write, which is how keys come into being.
    m_keys[NormalizeSettingsKey(key)][name] = value;
}

bool MemorySettingsStore::DeleteValue(const std::string &key, const std::string &name)
{
    const auto found = m_keys.find(NormalizeSettingsKey(key));
    return found != m_keys.end() && found->second.erase(name) != 0;
}

bool MemorySettingsStore::DeleteKey(const std::string &key)
{
    const std::string wanted = NormalizeSettingsKey(key);
    bool removed = false;
    for (auto it = m_keys.begin(); it != m_keys.end();) {
        if (IsSameOrBelow(it->first, wanted)) {
            // This reports true only if a removed entry held values, matching what KeyExists would
            // have said; empty leftover entries are removed as well.
            removed = removed || !it->second.empty();
            it = m_keys.erase(it);
        } else {
            ++it;
        }
    }
    return removed;
}
