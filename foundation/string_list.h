#pragma once
// A list of UTF-8 strings in the manner of a classic string list: a few primitives that each
// implementation provides, and the generic operations (add, replace, name=value access, whole
// text) built on them. TStringList keeps its strings in memory.

#include "foundation/exceptions.h"

#include <string>
#include <vector>

// An index outside a list: "List index out of bounds (<index>)".
class EListError : public Exception {
public:
    using Exception::Exception;
};

// Raises EListError for Index.
[[noreturn]] void RaiseListIndexError(int index);

class TStrings {
public:
    virtual ~TStrings() = default;

    // Primitives.
    virtual std::string Get(int index) const = 0;
    virtual int GetCount() const = 0;
    virtual void Clear() = 0;
    virtual void Delete(int index) = 0;
    // Index == GetCount() appends.
    virtual void Insert(int index, const std::string &s) = 0;

    // Appends S; returns its index.
    virtual int Add(const std::string &s);
    // Replaces string Index: delete, then insert at the same place.
    virtual void Put(int index, const std::string &s);
    // Index of the first string equal to S ignoring ASCII letter case; -1 when none.
    int IndexOf(const std::string &s) const;
    // Index of the first "name=value" string whose name equals Name ignoring ASCII letter case.
    int IndexOfName(const std::string &name) const;
    // The part of string Index before its first "="; empty when it has none.
    std::string Names(int index) const;
    // The part of string Index after its first "="; empty when it has none.
    std::string ValueFromIndex(int index) const;
    // The value of the entry named Name; empty when there is none.
    std::string GetValue(const std::string &name) const;
    // Sets the entry named Name (appending it when missing); an empty value deletes the entry.
    void SetValue(const std::string &name, const std::string &value);
    // Every string followed by CR LF.
    std::string GetText() const;
    // Replaces the strings by the lines of Text (split at CR LF, CR or LF).
    void SetText(const std::string &text);
    // Appends every string of Other.
    void AddStrings(const TStrings &other);
};

// Strings held in memory.
class TStringList : public TStrings {
public:
    TStringList() = default;
    std::string Get(int index) const override;
    int GetCount() const override { return static_cast<int>(m_items.size()); }
    void Clear() override { m_items.clear(); }
    void Delete(int index) override;
    void Insert(int index, const std::string &s) override;

private:
    std::vector<std::string> m_items;
};
