#include "foundation/scrambler.h"

#include <cstdint>
#include <optional>

namespace {

// Sum of the decimal digits of the byte sum of the first ten upper-cased key characters.
int KeyShift(const std::string &KeyName)
{
    unsigned sum = 0;
    for (size_t i = 0; i < KeyName.size() && i < 10; ++i) {
        unsigned char c = static_cast<unsigned char>(KeyName[i]);
        if (c >= 'a' && c <= 'z')
            c = static_cast<unsigned char>(c - 'a' + 'A');
        sum += c;
    }
    int shift = 0;
    for (; sum != 0; sum /= 10)
        shift += static_cast<int>(sum % 10);
    return shift;
}

std::string Shift(const std::string &Bytes, int By)
{
    std::string out(Bytes);
    for (char &c : out)
        c = static_cast<char>(static_cast<uint8_t>(static_cast<uint8_t>(c) + By));
    return out;
}

// Each byte as the UTF-8 form of the code point of the same value.
std::string BytesToUtf8(const std::string &Bytes)
{
    std::string out;
    out.reserve(Bytes.size() * 2);
    for (char c : Bytes) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// The reverse of BytesToUtf8; nothing when Text holds anything but U+0000..U+00FF in UTF-8.
std::optional<std::string> Utf8ToBytes(const std::string &Text)
{
    std::string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        const auto b = static_cast<uint8_t>(Text[i]);
        if (b < 0x80) {
            out += Text[i];
            continue;
        }
        if ((b != 0xC2 && b != 0xC3) || i + 1 >= Text.size())
            return std::nullopt;
        const auto next = static_cast<uint8_t>(Text[++i]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        out += static_cast<char>(((b & 0x03) << 6) | (next & 0x3F));
    }
    return out;
}

} // namespace

std::string ScrambleText(const std::string &Text, const std::string &KeyName)
{
    return BytesToUtf8(Shift(Text, KeyShift(KeyName)));
}

std::string UnscrambleText(const std::string &Text, const std::string &KeyName)
{
    const std::optional<std::string> bytes = Utf8ToBytes(Text);
    return Shift(bytes ? *bytes : Text, -KeyShift(KeyName));
}
