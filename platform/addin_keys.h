#pragma once
// Settings keys the mail-client add-in and the program share: the add-in registers its classes
// under them, and the program takes its options page's registration as the sign that the add-in
// is registered. The add-in links only this layer, so the keys live here.

#include <string>

// Class identifier of the add-in's options page.
inline constexpr char kOptionsPageClassId[] = "{F0259462-4902-49A1-B018-D684E6B13DB9}";
// The key below which classes and their automation names are registered.
inline constexpr char kClassesKey[] = "\\SOFTWARE\\Classes\\";

// The key a class is registered under: kClassesKey + "CLSID\" + classId.
inline std::string ClassIdKey(const std::string &classId)
{
    return std::string(kClassesKey) + "CLSID\\" + classId;
}
