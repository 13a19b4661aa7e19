#pragma once
// Strict UTF-8 <-> UTF-16 conversion and byte-length helpers that never split a character.

#include <string>
#include <string_view>

// UTF-8 of wide text; surrogate pairs become one four-byte sequence, a lone surrogate becomes U+FFFD.
std::string EncodeUTF8(const std::u16string &S);
// Appends the UTF-8 form of one code point, which the caller has checked is a Unicode scalar value.
void AppendUTF8(std::string &Out, char32_t Cp);
// UTF-16 of UTF-8 text; any malformed, overlong, surrogate or truncated sequence gives an empty result.
std::u16string DecodeUTF8(const std::string &S);
// True when S is well-formed UTF-8 (shortest forms, no surrogates, nothing above U+10FFFF).
bool IsValidUTF8(std::string_view S);
// Number of leading bytes of Data that are whole well-formed characters and fit in
// min(MaxLen, DataLen) bytes; 0 for null Data, DataLen 0 or MaxLen < 1.
int UTF8SafeLength(int MaxLen, const char *Data, int DataLen);
// Cuts S to at most MaxLen bytes without splitting a character (only when MaxLen < its length);
// returns the resulting length.
int TruncateUTF8(std::string &S, int MaxLen);
// Cuts well-formed UTF-8 S after its first MaxChars characters (code points), only when it holds
// more; returns the resulting length in bytes.
int TruncateUTF8Chars(std::string &S, int MaxChars);
