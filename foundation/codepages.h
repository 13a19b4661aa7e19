#pragma once
// Charset names to code-page numbers, and conversion of wide text into a code page with the
// characters it cannot hold written as HTML character references.

#include <string>

// Code page number the program uses when a charset is unknown (ISO-8859-1).
constexpr int kDefaultCodePage = 28591;

// Code page of a charset name (letter case and surrounding blanks ignored), from "codepages.xml"
// in the user's configuration folder or the program's folder when present, else from the
// built-in table; 28591 when the name is not listed. Raises EConvertError for a non-numeric "cp"
// and Exception when the override file cannot be parsed.
int GetCodePageFromCharset(const std::string &Name);
// ICU converter name for a Windows code-page number; empty when unknown.
std::string CodePageToConverterName(int CodePage);
// Text in the given code page; characters it cannot hold become named HTML entities where one
// exists, else "&#N;" with the character's code point. Raises Exception on an unknown code page.
std::string ConvertFromUnicode(const std::u16string &Text, int CodePage);
// Text in the given code page; characters it cannot hold become "?". For texts that are not
// HTML, where a character reference would show as written. Raises Exception on an unknown code
// page.
std::string ConvertFromUnicodePlain(const std::u16string &Text, int CodePage);
