#pragma once
// A reversible, key-named byte shift that keeps stored passwords out of plain sight. It is not
// encryption: it only hides the text from a casual look.
//
// Shifted bytes can land anywhere in 0x00..0xFF, which would not survive XML documents or text
// settings as raw bytes. So the scrambled form carries each shifted byte as the character of
// that code point (U+0000..U+00FF) in UTF-8: bytes below 0x80 stand as themselves, higher ones
// take two bytes.

#include <string>

// Scrambles the bytes of Text with the shift named by KeyName; the result is valid UTF-8.
std::string ScrambleText(const std::string &Text, const std::string &KeyName);
// Undoes ScrambleText with the same key name. Text that is not in the scrambled form (raw
// shifted bytes) is unshifted byte by byte as it stands.
std::string UnscrambleText(const std::string &Text, const std::string &KeyName);
