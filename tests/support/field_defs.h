#pragma once
// Table columns for tests that make answers tables of their own.

#include <string>

#include "foundation/db_fields.h"

// A column named `name` of `type`; `size` is the most characters an ftString column holds.
inline TDBFieldDef Col(const std::string &name, TFieldType type, int size = 0)
{
    TDBFieldDef def;
    def.Name = name;
    def.DataType = type;
    def.Size = size;
    return def;
}
