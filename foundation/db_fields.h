#pragma once
// Lookup of a table's columns by lower-case name, with their position, kind and size.

#include "foundation/hash_list.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Kinds of table columns.
enum TFieldType {
    ftUnknown,
    ftString,   // text of at most Size characters (UTF-8)
    ftMemo,     // text of any length
    ftInteger,  // 32-bit signed integer
    ftFloat,    // floating-point number
    ftDate,     // a date
    ftDateTime, // a date and time of day
};

// One column of a table.
struct TDBFieldDef {
    std::string Name;             // as the table spells it
    int32_t Index = 0;            // 0-based position among the table's columns
    TFieldType DataType = ftUnknown;
    int32_t Size = 0;             // maximum length in characters for ftString, else 0

    bool operator==(const TDBFieldDef &) const = default;
};

class TZqDBFieldsIterater {
public:
    // Fields in column order; each Index is taken from the position in the list. Two names that
    // differ only in ASCII letter case raise EHashList "Duplicate hash list entry: <name>".
    explicit TZqDBFieldsIterater(const std::vector<TDBFieldDef> &Fields);
    ~TZqDBFieldsIterater();
    TZqDBFieldsIterater(const TZqDBFieldsIterater &) = delete;
    TZqDBFieldsIterater &operator=(const TZqDBFieldsIterater &) = delete;

    // Index of the field keyed Name (looked up exactly: pass lower case); raises Exception
    // "DB Field: <Name> not found" when there is none.
    int32_t GetFieldIndex(const std::string &Name) const;
    // True with a copy of the field keyed Name; false when there is none.
    bool FindField(const std::string &Name, TDBFieldDef &Def) const;

    int32_t FieldCount() const { return m_fieldCount; }
    // The fields in column order.
    const std::vector<TDBFieldDef> &FieldDefs() const { return m_fieldDefs; }

private:
    // Sized once, so the hash list's pointers into it stay valid.
    std::vector<TDBFieldDef> m_fieldDefs;
    std::unique_ptr<THashList> m_fieldHash;
    int32_t m_fieldCount = 0;
};
