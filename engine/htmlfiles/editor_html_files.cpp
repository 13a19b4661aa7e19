/*
 * Converts editor HTML to and from file bytes. Saving breaks the text into lines, ends each with
 * CR LF and writes UTF-16LE after a byte-order mark. Loading chooses the decoding from the leading
 * mark (UTF-16LE, UTF-16BE or UTF-8). Without a mark it tries UTF-8 and otherwise takes one
 * character per byte, then breaks lines the same way. Because both directions pass through
 * SplitLines and JoinLines, loading a saved file gives back exactly the text that was written.
 */
#include "engine/htmlfiles/editor_html_files.h"

#include <vector>

#include "foundation/exceptions.h"
#include "foundation/sys_utils.h"
#include "foundation/utf8.h"
#include "foundation/xml_dom.h"

namespace {

// Splits at CR LF, CR or LF; a break at the very end opens no further line.
std::vector<std::u16string> SplitLines(const std::u16string &text)
{
    std::vector<std::u16string> lines;
    size_t start = 0;
    // Tracing "a\r\nb\n": the CR at 1 gives "a" and skips its LF, the LF at 4 gives "b", and start
    // reaches the end, so the lines are "a" and "b". Two breaks in a row ("a\n\nb") give an empty
    // middle line.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n')
            continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

std::u16string JoinLines(const std::vector<std::u16string> &lines)
{
    std::u16string text;
    for (const std::u16string &line : lines)
        text += line + u"\r\n";
    return text;
}

std::u16string DecodeUtf16(const std::string &bytes, size_t from, bool bigEndian)
{
    std::u16string text;
    text.reserve((bytes.size() - from) / 2);
    size_t i = from;
    for (; i + 1 < bytes.size(); i += 2) {
        // For little-endian the high byte is the second of each pair: 0x41 0x00 gives 'A'.
        const auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
        const auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
        text += static_cast<char16_t>(hi << 8 | lo);
    }
    if (i < bytes.size())
        text += u'\uFFFD'; // a cut-off last byte is shown, not silently dropped
    return text;
}

std::u16string DecodeUnmarked(const std::string &bytes, size_t from)
{
    const std::string rest = bytes.substr(from);
    // Plain ASCII is valid UTF-8, so it takes this branch.
    if (IsValidUTF8(rest))
        return DecodeUTF8(rest);
    std::u16string text; // older files in a single-byte code page: keep every byte as a letter
    for (unsigned char c : rest)
        text += static_cast<char16_t>(c);
    return text;
}

} // namespace

std::string EncodeEditorHtmlFile(const std::u16string &html)
{
    const std::u16string text = JoinLines(SplitLines(html));
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + text.size() * 2);
    for (char16_t c : text) {
        // The low byte goes first, matching the FF FE mark written above.
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

std::u16string DecodeEditorHtmlFile(const std::string &bytes)
{
    std::u16string text;
    // rfind at position 0 is a starts-with test. The UTF-8 mark is only stripped, so a marked file
    // that is not valid UTF-8 still falls back to one character per byte.
    if (bytes.rfind("\xFF\xFE", 0) == 0)
        text = DecodeUtf16(bytes, 2, false);
    else if (bytes.rfind("\xFE\xFF", 0) == 0)
        text = DecodeUtf16(bytes, 2, true);
    else if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        text = DecodeUnmarked(bytes, 3);
    else
        text = DecodeUnmarked(bytes, 0);
    return JoinLines(SplitLines(text));
}

void SaveEditorHtml(IEditorHtmlDocument &editor, const std::string &fileName)
{
    SaveFileAtomically(fileName, EncodeEditorHtmlFile(editor.DocumentHtml()));
    // Runs only after the write returns, so if SaveFileAtomically raises, the changed flag stays
    // set.
    editor.SetModified(false);
}

void LoadEditorHtml(IEditorHtmlDocument &editor, const std::string &fileName)
{
    editor.SetDocumentHtml(DecodeEditorHtmlFile(ReadFileToString(fileName)));
}
