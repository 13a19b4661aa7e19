#pragma once
// Language tags for web pages (the "lang" attribute) from the program's language ids.

#include <string>

// The BCP 47 tag of a questionnaire language: from its id when that is a language code ICU
// knows ("eng" and "en" give "en", "fre" and "fra" give "fr", "jpn" gives "ja"), else from its
// English name ("Japanese" gives "ja"). "" when neither names a known language.
std::string LanguageTagOf(const std::string &languageId, const std::string &languageName);
