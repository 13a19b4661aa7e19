#pragma once
// Ordinal values to text and back, driven by a small description of the value's type. The
// questionnaire stores its enumerations by identifier, so the identifier tables are part of the
// file format.

#include <cstdint>
#include <string>
#include <vector>

// Kinds of type a TTypeInfo can describe; only the ordinal ones convert.
enum TTypeKind {
    tkUnknown,
    tkInteger,
    tkChar,
    tkEnumeration,
    tkFloat,
    tkString,
    tkSet,
    tkClass,
    tkMethod,
    tkWChar,
    tkLString,
    tkWString,
    tkVariant,
    tkArray,
    tkRecord,
    tkInterface,
    tkInt64,
    tkDynArray,
};

// Description of a type: its kind, its name, and for an enumeration its identifiers in value
// order (value 0 first).
struct TTypeInfo {
    TTypeKind Kind = tkUnknown;
    std::string Name;
    std::vector<std::string> Identifiers;
};

// Name of a kind as it appears in messages ("tkFloat").
std::string TypeKindName(TTypeKind kind);

// Text of Value: decimal for integers, the identifier for an enumeration, 'c' or #n for
// characters. Raises EConvertError for a non-ordinal kind or an enumeration value it lacks.
std::string OrdToString(const TTypeInfo &typeInfo, int32_t value);
// Value of Text; for an enumeration the identifier is matched ignoring ASCII letter case and an
// unknown identifier gives -1. Raises EConvertError for malformed numbers and characters and for
// non-ordinal kinds.
int32_t StringToOrd(const TTypeInfo &typeInfo, const std::string &text);
// StringToOrd for an enumeration, with Default for text that names none of its values.
int32_t StringToOrdDef(const TTypeInfo &typeInfo, const std::string &text, int32_t defaultValue);
