#include "foundation/utf8.h"

#include <cstdint>

namespace {

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed character starting at Data[Pos] when it fits within Limit bytes;
// 0 when it is malformed, overlong, a surrogate, above U+10FFFF or runs past Limit.
// The second byte carries the range checks that rule out overlong forms and surrogates.
int WellFormedLength(const unsigned char *Data, size_t Pos, size_t Limit)
{
    const unsigned char lead = Data[Pos];
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (Pos + length > Limit)
        return 0;
    if (Data[Pos + 1] < low || Data[Pos + 1] > high)
        return 0;
    for (int i = 2; i < length; ++i)
        if (!IsContinuation(Data[Pos + i]))
            return 0;
    return length;
}

char32_t CodePointAt(const unsigned char *Data, size_t Pos, int Length)
{
    static const unsigned char leadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t cp = Data[Pos] & leadMask[Length];
    for (int i = 1; i < Length; ++i)
        cp = (cp << 6) | (Data[Pos + i] & 0x3F);
    return cp;
}


bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

} // namespace

void AppendUTF8(std::string &Out, char32_t Cp)
{
    if (Cp < 0x80) {
        Out += static_cast<char>(Cp);
    } else if (Cp < 0x800) {
        Out += static_cast<char>(0xC0 | (Cp >> 6));
        Out += static_cast<char>(0x80 | (Cp & 0x3F));
    } else if (Cp < 0x10000) {
        Out += static_cast<char>(0xE0 | (Cp >> 12));
        Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Cp & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (Cp >> 18));
        Out += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Cp & 0x3F));
    }
}

std::string EncodeUTF8(const std::u16string &S)
{
    std::string out;
    out.reserve(S.size() * 3);
    for (size_t i = 0; i < S.size(); ++i) {
        const char16_t u = S[i];
        if (IsHighSurrogate(u) && i + 1 < S.size() && IsLowSurrogate(S[i + 1])) {
            AppendUTF8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (S[i + 1] - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            // Half a pair has no UTF-8 form; writing it would make the text unreadable later.
            AppendUTF8(out, 0xFFFD);
        } else {
            AppendUTF8(out, u);
        }
    }
    return out;
}

std::u16string DecodeUTF8(const std::string &S)
{
    std::u16string out;
    out.reserve(S.size());
    const auto *data = reinterpret_cast<const unsigned char *>(S.data());
    const size_t size = S.size();
    for (size_t pos = 0; pos < size;) {
        const int length = WellFormedLength(data, pos, size);
        if (length == 0)
            return {};
        const char32_t cp = CodePointAt(data, pos, length);
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        pos += length;
    }
    return out;
}

bool IsValidUTF8(std::string_view S)
{
    const auto *data = reinterpret_cast<const unsigned char *>(S.data());
    // Plain ASCII, most of any text here, is well-formed byte by byte.
    size_t pos = 0;
    while (pos < S.size() && data[pos] < 0x80)
        ++pos;
    while (pos < S.size()) {
        const int length = WellFormedLength(data, pos, S.size());
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

int UTF8SafeLength(int MaxLen, const char *Data, int DataLen)
{
    if (Data == nullptr || DataLen <= 0 || MaxLen < 1)
        return 0;
    const size_t limit = static_cast<size_t>(MaxLen < DataLen ? MaxLen : DataLen);
    const auto *data = reinterpret_cast<const unsigned char *>(Data);
    size_t pos = 0;
    while (pos < limit) {
        const int length = WellFormedLength(data, pos, limit);
        if (length == 0)
            break;
        pos += length;
    }
    return static_cast<int>(pos);
}

int TruncateUTF8(std::string &S, int MaxLen)
{
    const int length = static_cast<int>(S.size());
    if (!S.empty() && MaxLen < length)
        S.resize(UTF8SafeLength(MaxLen, S.data(), length));
    return static_cast<int>(S.size());
}

int TruncateUTF8Chars(std::string &S, int MaxChars)
{
    // A character takes at least one byte: a text of no more bytes than that fits as it is.
    if (MaxChars < 0)
        MaxChars = 0;
    if (S.size() <= static_cast<size_t>(MaxChars))
        return static_cast<int>(S.size());
    int chars = 0;
    for (size_t pos = 0; pos < S.size(); ++pos) {
        // Each character starts with a byte that is not a continuation byte (10xxxxxx).
        if ((static_cast<unsigned char>(S[pos]) & 0xC0) != 0x80 && chars++ == MaxChars) {
            S.resize(pos);
            break;
        }
    }
    return static_cast<int>(S.size());
}
