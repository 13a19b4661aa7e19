/*
 * Converts ordinal values to text and back according to a TTypeInfo. OrdinalOf groups each type
 * kind by how its values are written, and OrdToString and StringToOrd switch on that group.
 * Integers are written in decimal, characters as a quoted letter or #code, and enumerations as the
 * identifier at their index. Non-ordinal kinds raise EConvertError naming the kind through
 * TypeKindName.
 */
#include "foundation/enum_ids.h"

#include "foundation/exceptions.h"
#include "foundation/text_utils.h"

#include <charconv>

namespace {

// Text as a 64-bit decimal integer (optional sign, surrounding blanks ignored).
int64_t TextToInt64(const std::string &text)
{
    std::string trimmed = TrimBlanks(text);
    const char *first = trimmed.data();
    const char *last = first + trimmed.size();
    // from_chars takes a leading '-' but not '+', so a '+' is stepped over by hand.
    if (first != last && *first == '+')
        ++first;
    int64_t value = 0;
    auto result = std::from_chars(first, last, value);
    // Empty text, a value outside int64_t, or characters left after the number all raise.
    if (trimmed.empty() || result.ec != std::errc() || result.ptr != last)
        throw EConvertError("'" + text + "' is not a valid integer value");
    return value;
}

std::string CharToString(int32_t value)
{
    // 65 gives 'A' and 10 gives #10.
    if (value < 32 || value >= 128)
        return "#" + std::to_string(value);
    return std::string("'") + static_cast<char>(value) + "'";
}

int32_t StringToChar(const std::string &text)
{
    // "#65" reads back as 65.
    if (!text.empty() && text[0] == '#')
        return StrToInt(text.substr(1));
    bool quoted = text.size() == 3 && text.front() == '\'' && text.back() == '\'';
    // "'A'" gives 65; "''''", a doubled quote between quotes, gives the quote character itself.
    if (quoted || text == "''''")
        return static_cast<unsigned char>(text[1]);
    throw EConvertError("StringToOrd: Cannot convert invalid character, " + text);
}

// The ordinal kinds, by how their values are written as text; every other kind has no ordinal value.
enum class Ordinal { Int32, Int64, Char, Enumeration, None };

Ordinal OrdinalOf(TTypeKind kind)
{
    switch (kind) {
    case tkInteger: return Ordinal::Int32;
    case tkInt64: return Ordinal::Int64;
    case tkChar:
    case tkWChar: return Ordinal::Char;
    case tkEnumeration: return Ordinal::Enumeration;
    case tkUnknown:
    case tkFloat:
    case tkString:
    case tkSet:
    case tkClass:
    case tkMethod:
    case tkLString:
    case tkWString:
    case tkVariant:
    case tkArray:
    case tkRecord:
    case tkInterface:
    case tkDynArray: return Ordinal::None;
    }
    return Ordinal::None; // a number that names no kind
}

} // namespace

std::string TypeKindName(TTypeKind kind)
{
    static const char *const names[] = {
        "tkUnknown", "tkInteger",   "tkChar",  "tkEnumeration", "tkFloat",   "tkString",
        "tkSet",     "tkClass",     "tkMethod", "tkWChar",      "tkLString", "tkWString",
        "tkVariant", "tkArray",     "tkRecord", "tkInterface",  "tkInt64",   "tkDynArray",
    };
    auto index = static_cast<size_t>(kind);
    // A number outside the table is named tkUnknown.
    return index < std::size(names) ? names[index] : "tkUnknown";
}

std::string OrdToString(const TTypeInfo &typeInfo, int32_t value)
{
    switch (OrdinalOf(typeInfo.Kind)) {
    case Ordinal::Int32:
    case Ordinal::Int64:
        // An Int64 kind is written from the 32-bit value it is given.
        return std::to_string(value);
    case Ordinal::Char:
        return CharToString(value);
    case Ordinal::Enumeration:
        // A value the enumeration lacks would be written as text nobody can read back.
        if (value < 0 || static_cast<size_t>(value) >= typeInfo.Identifiers.size())
            throw EConvertError("OrdToString: value " + std::to_string(value) + " is out of range for " +
                                typeInfo.Name);
        return typeInfo.Identifiers[static_cast<size_t>(value)];
    case Ordinal::None:
        break;
    }
    throw EConvertError("OrdToString: type kind must be ordinal, not " + TypeKindName(typeInfo.Kind));
}

int32_t StringToOrd(const TTypeInfo &typeInfo, const std::string &text)
{
    switch (OrdinalOf(typeInfo.Kind)) {
    case Ordinal::Int32:
        return StrToInt(text);
    case Ordinal::Int64:
        // Parsed in 64 bits and kept to its low 32 bits: "4294967295" gives -1 and "4294967296"
        // gives 0.
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(TextToInt64(text))));
    case Ordinal::Char:
        return StringToChar(text);
    case Ordinal::Enumeration:
        // Linear search; the first identifier that matches the text under SameText wins.
        for (size_t i = 0; i < typeInfo.Identifiers.size(); ++i)
            if (SameText(typeInfo.Identifiers[i], text))
                return static_cast<int32_t>(i);
        return -1;
    case Ordinal::None:
        break;
    }
    throw EConvertError("StringToOrd: type kind must be ordinal, not " + TypeKindName(typeInfo.Kind));
}

int32_t StringToOrdDef(const TTypeInfo &typeInfo, const std::string &text, int32_t defaultValue)
{
    int32_t value = StringToOrd(typeInfo, text);
    // Only an enumeration's -1 means not found; for integer kinds -1 and other negative values are
    // real values and pass through.
    return value < 0 && typeInfo.Kind == tkEnumeration ? defaultValue : value;
}
