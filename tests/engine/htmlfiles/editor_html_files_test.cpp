// The HTML editors' files: the bytes they are saved as and every encoding they are read from.

#include "engine/htmlfiles/editor_html_files.h"

#include <gtest/gtest.h>

#include "foundation/exceptions.h"
#include "foundation/utf8.h"
#include "tests/support/fake_html_document.h"
#include "tests/support/temp_dir.h"

namespace {

// Saving turns each LF into CRLF, adds a final CRLF, writes UTF-16LE after its mark and clears the
// editor's modified flag.
TEST(EditorHtmlFiles, SaveWritesUtf16LittleEndianWithMarkAndCrLfLines)
{
    TempDir dir;
    FakeHtmlDocument editor;
    editor.html = u"<p>\u00e9\U0001F600</p>\n<b>x</b>";
    SaveEditorHtml(editor, dir.file("a.htm"));
    EXPECT_FALSE(editor.modified);
    // The length is given explicitly because the bytes contain zeros: two mark bytes plus two
    // bytes for each of 22 UTF-16 units, with the emoji taking two units.
    const std::string expected = std::string("\xFF\xFE<\0p\0>\0\xE9\0\x3D\xD8\x00\xDE<\0/\0p\0>\0\r\0\n\0"
                                             "<\0b\0>\0x\0<\0/\0b\0>\0\r\0\n\0",
                                             2 + 2 * 22);
    EXPECT_EQ(ReadFileBytes(dir.file("a.htm")), expected);

    FakeHtmlDocument loaded;
    LoadEditorHtml(loaded, dir.file("a.htm"));
    // Reading the file back gives the saved text with its CRLFs, including the final one.
    EXPECT_EQ(loaded.html, u"<p>\u00e9\U0001F600</p>\r\n<b>x</b>\r\n");
}

TEST(EditorHtmlFiles, LoadDetectsTheByteOrder)
{
    struct Case {
        const char *name;
        std::string bytes;
        std::u16string expected;
    };
    // Each non-empty input comes back with CRLF after its last line, and existing CRLFs stay;
    // unmarked bytes that are not valid UTF-8 are read as single-byte text, and empty input stays
    // empty.
    const Case cases[] = {
        {"UTF-16LE", std::string("\xFF\xFE\xE9\0a\0", 6), u"\u00e9a\r\n"},
        {"UTF-16BE", std::string("\xFE\xFF\0\xE9\0a", 6), u"\u00e9a\r\n"},
        {"UTF-8 with mark", "\xEF\xBB\xBF\xC3\xA9" "a\r\nb", u"\u00e9a\r\nb\r\n"},
        {"unmarked UTF-8", "\xC3\xA9" "a", u"\u00e9a\r\n"},
        {"unmarked single-byte text", "\xE9" "a", u"\u00e9a\r\n"},
        {"empty", "", u""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecodeEditorHtmlFile(c.bytes), c.expected) << c.name;
}

TEST(EditorHtmlFiles, MissingFileRaisesAndAFailedSaveLeavesTheEditorChanged)
{
    TempDir dir;
    FakeHtmlDocument editor;
    EXPECT_THROW(LoadEditorHtml(editor, dir.file("missing.htm")), EFileError);

    editor.html = u"new";
    // Saving into a folder that does not exist must fail.
    const std::string blocked = dir.file("sub/none.htm"); // folder does not exist
    EXPECT_THROW(SaveEditorHtml(editor, blocked), EFileError);
    // A failed save must not clear the modified flag.
    EXPECT_TRUE(editor.modified); // not saved, so still changed
}

} // namespace
