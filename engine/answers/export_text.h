#pragma once
// One field of the answers export, escaped for its delimiter.

#include <string>

// One field of the answers export: line breaks as "&CR;"/"&LF;", commas optionally replaced,
// and the delimiter kept out of the field ("[Deliminator]", or CSV quoting for ",").
std::string EscapeExportText(const std::string &text, const std::string &delimiter,
                             const std::string &commaReplacement);
