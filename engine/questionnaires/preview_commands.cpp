/*
 * Writes and reads the preview's command links, "tavlo-edit:\Command\id". The key is matched
 * without regard to ASCII case, and -1 marks a missing or unreadable number.
 */
#include "engine/questionnaires/preview_commands.h"

#include "foundation/text_utils.h"

namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string AsciiUpper(std::string s)
{
    for (char &c : s)
        c = AsciiUpper(c);
    return s;
}

} // namespace

bool ParseEditorCommand(const std::string &command, const std::string &url, int &number)
{
    // With command "Edit", the URL "tavlo-edit:\edit\12" holds "\EDIT\"; the text after it, "12",
    // sets number to 12.
    const std::string key = "\\" + AsciiUpper(command) + "\\";
    const size_t at = AsciiUpper(url).find(key);
    if (at == std::string::npos)
        return false;
    int value = -1;
    // Text after the key that is not a whole integer leaves -1, so the result is false.
    if (!TryStrToInt(url.substr(at + key.size()), value))
        value = -1;
    number = value;
    return value != -1;
}

std::string PreviewCommandLink(const std::string &command, int id)
{
    return "tavlo-edit:\\" + command + "\\" + std::to_string(id);
}
