/*
 * Builds the generic string-list operations of TStrings on the five primitives, and implements
 * TStringList to supply those primitives over a vector. Name=value access splits each entry at its
 * first "=" and compares names through SameText. Each TStringList primitive checks its index and
 * raises EListError when it is out of range.
 */
#include "foundation/string_list.h"

#include "foundation/text_utils.h"

#include <algorithm>

void RaiseListIndexError(int index)
{
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

int TStrings::Add(const std::string &s)
{
    // Appends by inserting at the current count, which Insert accepts as one past the last index.
    int index = GetCount();
    Insert(index, s);
    return index;
}

void TStrings::Put(int index, const std::string &s)
{
    // An out-of-range index raises in Delete before anything changes.
    Delete(index);
    Insert(index, s);
}

int TStrings::IndexOf(const std::string &s) const
{
    for (int i = 0, n = GetCount(); i < n; ++i)
        if (SameText(Get(i), s))
            return i;
    return -1;
}

int TStrings::IndexOfName(const std::string &name) const
{
    for (int i = 0, n = GetCount(); i < n; ++i) {
        std::string entry = Get(i);
        // Splits at the first "=", so "a=b=c" has the name "a" and the value "b=c".
        size_t eq = entry.find('=');
        if (eq != std::string::npos && SameText(entry.substr(0, eq), name))
            return i;
    }
    return -1;
}

std::string TStrings::Names(int index) const
{
    std::string entry = Get(index);
    size_t eq = entry.find('=');
    return eq == std::string::npos ? std::string() : entry.substr(0, eq);
}

std::string TStrings::ValueFromIndex(int index) const
{
    std::string entry = Get(index);
    size_t eq = entry.find('=');
    return eq == std::string::npos ? std::string() : entry.substr(eq + 1);
}

std::string TStrings::GetValue(const std::string &name) const
{
    int index = IndexOfName(name);
    return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStrings::SetValue(const std::string &name, const std::string &value)
{
    int index = IndexOfName(name);
    // An empty value removes the entry rather than storing "name=".
    if (value.empty()) {
        if (index >= 0)
            Delete(index);
        return;
    }
    // A missing name first gets an empty placeholder, which Put then replaces. Example:
    // SetValue("Port", "25") on ["Host=x"] gives ["Host=x", "Port=25"].
    if (index < 0)
        index = Add(std::string());
    Put(index, name + "=" + value);
}

std::string TStrings::GetText() const
{
    std::string text;
    // The last string also gets CR LF, so SetText(GetText()) gives back the same strings when none
    // of them contains CR or LF.
    for (int i = 0, n = GetCount(); i < n; ++i)
        text += Get(i) + "\r\n";
    return text;
}

void TStrings::SetText(const std::string &text)
{
    Clear();
    size_t start = 0;
    while (start < text.size()) {
        // A CR directly followed by LF counts as one break. "a\r\n\nb" gives "a", "", "b", and
        // text ending in a break adds no trailing empty string.
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            Add(text.substr(start));
            break;
        }
        Add(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
}

void TStrings::AddStrings(const TStrings &other)
{
    for (int i = 0, n = other.GetCount(); i < n; ++i)
        Add(other.Get(i));
}

std::string TStringList::Get(int index) const
{
    if (index < 0 || index >= GetCount())
        RaiseListIndexError(index);
    return m_items[static_cast<size_t>(index)];
}

void TStringList::Delete(int index)
{
    if (index < 0 || index >= GetCount())
        RaiseListIndexError(index);
    m_items.erase(m_items.begin() + index);
}

void TStringList::Insert(int index, const std::string &s)
{
    // Unlike Get and Delete, Insert accepts index == GetCount(), which appends.
    if (index < 0 || index > GetCount())
        RaiseListIndexError(index);
    m_items.insert(m_items.begin() + index, s);
}
