/*
 * Tests the XML DOM wrapper and the file-saving helpers. The first group covers path-based writes
 * through ZqAddXMLNode and reads through GetXMLValue. It also checks XPath selection node for node
 * against libxml2's own evaluator, plus character stripping, save-and-reload round trips and parse
 * errors. A second group checks SaveFileAtomically and the streaming AtomicFileWriter:
 * all-or-nothing replacement, kept permissions, private new files, the longest names, and removal
 * of temporary files that killed saves left behind. Parse, RootXml and ErrorOf reduce parsing,
 * root serialisation and exception capture to plain strings, so table-driven cases can compare
 * them with EXPECT_EQ.
 */
#include "foundation/xml_dom.h"

#include "foundation/exceptions.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <libxml/xpath.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include <csignal>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#include <ctime>
#include <utime.h>

namespace {

// When the XML does not load, this records a non-fatal failure carrying the parser's reason, and
// the test goes on with whatever tree the document then holds.
XmlDocumentPtr Parse(const std::string &xml)
{
    XmlDocumentPtr doc = CreateDOMDocument();
    EXPECT_TRUE(doc->LoadXML(xml)) << doc->ParseError().Reason;
    return doc;
}

std::string RootXml(const XmlDocumentPtr &doc)
{
    // Only the root element is serialised, never the XML declaration, so every expected string
    // starts at the root's opening tag.
    return doc->DocumentElement().Xml();
}

// Runs one write and turns an Exception into its message, or returns "(no error)" when the write
// succeeds, so error cases compare as strings.
std::string ErrorOf(const XmlNode &element, const std::string &path, const std::string &value)
{
    try {
        ZqAddXMLNode(element, path, value);
    } catch (const Exception &e) {
        return e.Message();
    }
    return "(no error)";
}

// One table row: a starting document, the (path, value) writes applied in order to its root, and
// the root's expected serialisation; name becomes the instance's test name.
struct WriteCase {
    const char *name;
    const char *start;
    std::vector<std::pair<std::string, std::string>> writes;
    const char *expected;
};

class PathWriter : public ::testing::TestWithParam<WriteCase> {};

TEST_P(PathWriter, BuildsTheExpectedTree)
{
    const WriteCase &c = GetParam();
    XmlDocumentPtr doc = Parse(c.start);
    // All writes go to the root of the same document, so each write sees the elements that earlier
    // writes made; "a/b" twice therefore leaves one a with two b children.
    for (const auto &[path, value] : c.writes)
        ZqAddXMLNode(doc->DocumentElement(), path, value);
    EXPECT_EQ(RootXml(doc), c.expected);
}

// An unindexed last segment appends and an indexed one replaces the nth match, padding with empty
// siblings (b[3] over one b adds two). An unindexed middle segment reuses the last match, [*]
// appends mid-path, and @name sets an attribute. Values lose control bytes and the CR of CRLF, and
// move into CDATA when they hold markup.
INSTANTIATE_TEST_SUITE_P(
    Table, PathWriter,
    ::testing::Values(
        WriteCase{"LastSegmentAppends", "<r/>", {{"a/b", "x"}, {"a/b", "y"}},
                  "<r><a><b>x</b><b>y</b></a></r>"},
        WriteCase{"IndexedSegmentsReplace", "<r/>", {{"a[1]/b[1]", "x"}, {"a[1]/b[1]", "y"}},
                  "<r><a><b>y</b></a></r>"},
        WriteCase{"MissingIndexesArePadded", "<r><b/></r>", {{"b[3]", "v"}},
                  "<r><b/><b/><b>v</b></r>"},
        WriteCase{"IntermediateWorksInLast", "<r><a/><a/></r>", {{"a/b[1]", "v"}},
                  "<r><a/><a><b>v</b></a></r>"},
        WriteCase{"AttributeOnElementItself", "<r/>", {{"@id", "5"}}, "<r id=\"5\"/>"},
        WriteCase{"AttributeOnLastChild", "<r><a/><a/></r>", {{"a/@id", "5"}},
                  "<r><a/><a id=\"5\"/></r>"},
        WriteCase{"AttributeCreatesMissingChild", "<r/>", {{"a/@id", "5"}}, "<r><a id=\"5\"/></r>"},
        WriteCase{"StarAppendsMidPath", "<r/>",
                  {{"items[1]/language[*]/@id", "eng"}, {"items[1]/language[*]/@id", "deu"}},
                  "<r><items><language id=\"eng\"/><language id=\"deu\"/></items></r>"},
        WriteCase{"BackslashesSeparateToo", "<r/>", {{"\\a[1]\\b[1]", "x"}, {"/a[1]/b[1]", "y"}},
                  "<r><a><b>y</b></a></r>"},
        WriteCase{"PredicateSelectsExisting", "<r><l id=\"a\"/><l id=\"b\"/></r>",
                  {{"l[@id='b']/t[1]", "v"}}, "<r><l id=\"a\"/><l id=\"b\"><t>v</t></l></r>"},
        WriteCase{"ControlBytesAndCrLfCleaned", "<r/>", {{"v[1]", "a\r\nb\x07\tc"}},
                  "<r><v>a\nb\tc</v></r>"},
        WriteCase{"MarkupGoesToCData", "<r/>", {{"v[1]", "a<b"}}, "<r><v><![CDATA[a<b]]></v></r>"},
        WriteCase{"NextWriteReplacesCData", "<r/>", {{"v[1]", "a&b"}, {"v[1]", "plain"}},
                  "<r><v>plain</v></r>"},
        WriteCase{"EmptyValueGivesEmptyText", "<r><v>old</v></r>", {{"v[1]", ""}}, "<r><v></v></r>"},
        WriteCase{"SplitTextReplacedWhole", "<r><v>a<![CDATA[b]]>c</v></r>", {{"v[1]", "new"}},
                  "<r><v>new</v></r>"}),
    [](const auto &info) { return std::string(info.param.name); });

// The return is the element that received the value: the root itself for "@id", and the final b,
// under a new a, for "a/b[1]".
TEST(ZqAddXMLNode, ReturnsTheElementThatGotTheValue)
{
    XmlDocumentPtr doc = Parse("<r/>");
    XmlNode root = doc->DocumentElement();
    EXPECT_EQ(ZqAddXMLNode(root, "@id", "1"), root);
    XmlNode b = ZqAddXMLNode(root, "a/b[1]", "x");
    EXPECT_EQ(b.NodeName(), "b");
    EXPECT_EQ(b.ParentNode().NodeName(), "a");
}

// Each element segment adds one "ZqAddXMLNode (...)" layer as the error passes back through it, so
// a bad index in the second segment of a[1]/b[0] ends up wrapped twice.
TEST(ZqAddXMLNode, ErrorsAreWrappedOncePerElementSegment)
{
    XmlDocumentPtr doc = Parse("<r/>");
    XmlNode root = doc->DocumentElement();
    const std::string oneBased =
        "XPATH queries are 1 based.  You specified an index that is less than 1.";
    struct Case {
        std::string path, value, message;
    } cases[] = {
        {"b[0]", "v", "ZqAddXMLNode (" + oneBased + ")"},
        {"a[1]/b[0]", "v", "ZqAddXMLNode (ZqAddXMLNode (" + oneBased + "))"},
        {"b[x]", "v", "ZqAddXMLNode ('x' is not a valid integer value)"},
        {"b[1]", "bad \xC3\x28 utf-8", "ZqAddXMLNode (The value is not valid UTF-8 text.)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ErrorOf(root, c.path, c.value), c.message) << c.path;
    // A default-constructed XmlNode is the null handle; it is refused before any path is walked,
    // with a single wrapping.
    EXPECT_EQ(ErrorOf(XmlNode(), "a", "v"), "ZqAddXMLNode (xmlRootElement is nil)");
    // The UTF-8 check comes before anything is created.
    EXPECT_EQ(RootXml(doc).find("<b"), std::string::npos);
}

// Compared through what(), the message carries no ZqAddXMLNode wrapping, because AddXMLNode itself
// raises it.
TEST(AddXMLNode, RefusesNodesThatAreNotElements)
{
    XmlDocumentPtr doc = Parse("<r id=\"1\"/>");
    XmlNode attr = doc->DocumentElement().SelectSingleNode("@id");
    try {
        AddXMLNode(attr, "x", "v");
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_STREQ(e.what(), "xmlNode is not an element.");
    }
}

// The default comes back for a missing node, an element with no text, an empty attribute and a
// null context. CDATA is joined with the text around it: "a" + "<b>" + "c".
TEST(GetXMLValue, DefaultsAndContent)
{
    XmlDocumentPtr doc = Parse("<r id=\"7\" e=\"\"><empty/><v>text</v><s>a<![CDATA[<b>]]>c</s></r>");
    XmlNode root = doc->DocumentElement();
    EXPECT_EQ(GetXMLValue(root, "missing", "def"), "def");
    EXPECT_EQ(GetXMLValue(root, "empty", "def"), "def");
    EXPECT_EQ(GetXMLValue(root, "@e", "def"), "def");
    EXPECT_EQ(GetXMLValue(root, "@id", "def"), "7");
    EXPECT_EQ(GetXMLValue(root, "v", "def"), "text");
    EXPECT_EQ(GetXMLValue(root, "s", "def"), "a<b>c");
    EXPECT_EQ(GetXMLValue(XmlNode(), "v", "def"), "def");
    // The indexed write leaves the element serialised as <empty></empty>, and the read then gives
    // "" instead of the default, so the two reads of "empty" differ only by that write.
    ZqAddXMLNode(root, "empty[1]", "");
    EXPECT_EQ(GetXMLValue(root, "empty", "def"), "");
    // An unclosed bracket makes the path itself malformed, which throws rather than giving the
    // default.
    EXPECT_THROW(GetXMLValue(root, "v[", "def"), Exception);
}

// What libxml2's own XPath selects from Context, as the reference for the direct walks.
std::vector<xmlNode *> ReferenceSelection(const XmlNode &context, const std::string &path)
{
    // The context node is set to the given node, so relative paths resolve exactly as SelectNodes
    // resolves them.
    xmlXPathContextPtr ctx = xmlXPathNewContext(context.Raw()->doc);
    ctx->node = context.Raw();
    xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(path.c_str()), ctx);
    std::vector<xmlNode *> nodes;
    // nodesetval can be null, for example for an empty result; a null result or a non-node-set
    // result leaves the vector empty.
    if (result && result->nodesetval)
        nodes.assign(result->nodesetval->nodeTab, result->nodesetval->nodeTab + result->nodesetval->nodeNr);
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(ctx);
    return nodes;
}

TEST(SelectNodes, SelectsWhatXPathSelects)
{
    // The document mixes a declared prefix, a default namespace on d, names containing '-' and
    // '.', and an attribute value holding an apostrophe. These make the direct walks meet the
    // cases where they are most likely to part from XPath.
    XmlDocumentPtr doc = Parse(
        "<r id=\"1\" xmlns:p=\"urn:p\">"
        "<a n=\"x\"><b>1</b><b>2</b><c/></a>"
        "<a n=\"y\" p:n=\"z\"><b>3</b></a>"
        "<a><c><b>4</b></c></a>"
        "<p:a n=\"x\"><b>5</b></p:a>"
        "<d xmlns=\"urn:d\"><b>6</b></d>"
        "<language_items><language id=\"eng\"><t>E</t></language>"
        "<language id=\"it's\"><t>I</t></language></language_items>"
        "<x-y.z>7</x-y.z></r>");
    const XmlNode root = doc->DocumentElement();
    // The paths cover out-of-range and zero indexes, last(), position(), blanks inside predicates,
    // attributes, text(), the parent axis and the descendant axis.
    const char *paths[] = {
        ".", "a", "a/b", "a[1]/b", "a/b[1]", "a/b[2]", "a[2]/b[1]", "a[3]", "a[0]", "a[4]", "a[last()]",
        "a/b[last()]", "a[@n='x']/b", "a[@n=\"y\"]", "a[@n='z']", "a[@m='x']", "@id", "@n", "a/@n", "a[2]/@n",
        "c/b", "a/c/b", "b", "d", "d/b", "language_items[1]/language[@id='eng']/t[1]",
        "language_items[1]/language[@id=\"it's\"]/t", "x-y.z", "*", "a//b", "/r/a", "a[position()=2]",
        "a[@n='x' ]", "a/b/text()", "..", "a[1]/..", "@*", "a[ 1]",
    };
    for (const char *path : paths) {
        SCOPED_TRACE(path);
        const std::vector<xmlNode *> expected = ReferenceSelection(root, path);
        std::vector<xmlNode *> selected;
        for (const XmlNode &node : root.SelectNodes(path))
            selected.push_back(node.Raw());
        // Order counts as well as membership, and SelectSingleNode must give the first node of the
        // reference result, or null when it is empty.
        EXPECT_EQ(selected, expected);
        const XmlNode first = root.SelectSingleNode(path);
        EXPECT_EQ(first.Raw(), expected.empty() ? nullptr : expected.front());
    }
    EXPECT_THROW(root.SelectNodes("p:a"), Exception); // a prefix nobody declared to the query
    // From the document node too, and from a node of an old tree that a reload replaced.
    EXPECT_EQ(XmlNode::Wrap(reinterpret_cast<xmlNode *>(doc->Raw())).SelectSingleNode("r/a[2]/b").Text(), "3");
    // The handle is taken before the reload replaces the tree; the reads after it run on the
    // detached old tree.
    const XmlNode old = root.SelectSingleNode("a[2]");
    ASSERT_TRUE(doc->LoadXML("<other/>"));
    EXPECT_EQ(old.SelectSingleNode("b").Text(), "3");
    EXPECT_EQ(old.SelectSingleNode("b[position()=1]").Text(), "3");
    // With the old tree as context, the string() expression gives the default "none" rather than
    // "3".
    EXPECT_EQ(GetXMLValue(old, "string(b)", "none"), "none");
}

// The rows show the following. NUL and the other C0 controls go, except tab, LF and CR. A lone CR
// stays and CRLF becomes LF. "a\r\x07\nb" becomes "a\nb", which matches removing controls before
// folding CRLF. Two of the three-byte sequences are dropped while the last is kept, and the
// four-byte sequence passes unchanged.
TEST(ZqStripInvalidXMLCharacters, RemovesWhatXmlCannotHold)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {std::string("a\0b", 3), "ab"},
        {"\x01\x08\x0B\x0C\x0E\x1F", ""},
        {"tab\there\nlf", "tab\there\nlf"},
        {"cr\rlf\r\n", "cr\rlf\n"},
        {"a\r\x07\nb", "a\nb"},
        {"x\xEF\xBF\xBEy\xEF\xBF\xBFz\xEF\xBF\xBD", "xyz\xEF\xBF\xBD"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZqStripInvalidXMLCharacters(c.in), c.out);
}

TEST(XmlFiles, ValuesSurviveSaveAndReload)
{
    TempDir dir;
    // Each value goes both into an element (v0[1], v1[1], ...) and into an attribute (@a0, ...).
    // The lone CR, the tabs and the single space must be stored escaped, because XML parsers
    // normalise line ends and attribute whitespace on reload.
    const std::vector<std::string> values = {
        "line one\r\nline two", "bell\x07gone", "ends ]]> inside <cdata>", "a]]>b]]>c & d",
        "four byte \xF0\x9F\x98\x80 and \xC3\xA9", "lone\rcr", "\ttabs\t", " ",
    };
    XmlDocumentPtr doc = Parse("<r/>");
    for (size_t i = 0; i < values.size(); ++i) {
        ZqAddXMLNode(doc->DocumentElement(), "v" + std::to_string(i) + "[1]", values[i]);
        ZqAddXMLNode(doc->DocumentElement(), "@a" + std::to_string(i), values[i]);
    }
    std::string file = dir.file("values.xml");
    doc->Save(file);

    XmlDocumentPtr back = CreateDOMDocument();
    ASSERT_TRUE(back->Load(file)) << back->ParseError().Reason;
    for (size_t i = 0; i < values.size(); ++i) {
        // Stripping is the only change allowed; "]]>" inside content must come back whole even
        // though CDATA cannot hold it in one piece.
        std::string expected = ZqStripInvalidXMLCharacters(values[i]);
        EXPECT_EQ(GetXMLValue(back->DocumentElement(), "v" + std::to_string(i), "?"), expected) << i;
        EXPECT_EQ(GetXMLValue(back->DocumentElement(), "@a" + std::to_string(i), "?"), expected) << i;
    }
}

TEST(XmlFiles, DeclaredEncodingOfFilesIsHonoured)
{
    TempDir dir;
    std::string file = dir.file("latin1.xml");
    // The declaration asks for ISO-8859-1, so the single high byte must be decoded on Load into
    // the two-byte UTF-8 form that is expected below.
    WriteFileBytes(file, "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<r>caf\xE9</r>");
    XmlDocumentPtr doc = CreateDOMDocument();
    ASSERT_TRUE(doc->Load(file));
    EXPECT_EQ(GetDocumentXMLValue(doc, ".", ""), "caf\xC3\xA9");
    // Text handed over as text is already decoded, whatever its declaration says.
    XmlDocumentPtr text = Parse("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><r>caf\xC3\xA9</r>");
    EXPECT_EQ(GetDocumentXMLValue(text, ".", ""), "caf\xC3\xA9");
}

TEST(XmlFiles, ParseErrorsCarryLineAndPosition)
{
    XmlDocumentPtr doc = CreateDOMDocument();
    // The mismatched </b> sits on the second line, which is where the recorded position must
    // point.
    EXPECT_FALSE(doc->LoadXML(std::string("<r>\n  <a></b>\n</r>")));
    EXPECT_NE(doc->ParseError().ErrorCode, 0);
    EXPECT_EQ(doc->ParseError().Line, 2);
    EXPECT_GT(doc->ParseError().LinePos, 0);
    EXPECT_FALSE(doc->ParseError().Reason.empty());
}

TEST(XmlFiles, ExternalEntitiesAreNotRead)
{
    TempDir dir;
    WriteFileBytes(dir.file("secret.txt"), "SECRET");
    // The internal DTD declares an entity that refers to a file in the temporary folder.
    std::string xml = "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + dir.file("secret.txt") + "\">]><r>&e;</r>";
    XmlDocumentPtr doc = CreateDOMDocument();
    // The load result is not checked: either refusing the document or loading it without expanding
    // the entity passes, as long as the file's text never reaches the tree.
    doc->LoadXML(xml);
    EXPECT_EQ(doc->Xml().find("SECRET"), std::string::npos);
}

TEST(SaveXMLTextToFile, MalformedTextRaisesAndKeepsTheFile)
{
    TempDir dir;
    std::string file = dir.file("keep.xml");
    // The text is UTF-16; the first call succeeds and fixes the bytes that the failing call must
    // leave alone.
    SaveXMLTextToFile(file, u"<r><a>1</a></r>");
    std::string before = ReadFileBytes(file);
    // The unclosed <a> is detected before the target is touched, so the file keeps its earlier
    // bytes exactly.
    EXPECT_THROW(SaveXMLTextToFile(file, u"<r><a>1</r>"), Exception);
    EXPECT_EQ(ReadFileBytes(file), before);
    EXPECT_NE(before.find("<a>1</a>"), std::string::npos);
    EXPECT_EQ(LoadXMLFileAsText(file).find(u"<a>1</a>") != std::u16string::npos, true);
}

TEST(LoadXMLFileAsText, MissingOrBrokenFilesGiveEmptyText)
{
    TempDir dir;
    // Neither case throws; a missing file and an unparsable one both read as empty text.
    EXPECT_TRUE(LoadXMLFileAsText(dir.file("none.xml")).empty());
    WriteFileBytes(dir.file("broken.xml"), "<r>");
    EXPECT_TRUE(LoadXMLFileAsText(dir.file("broken.xml")).empty());
}

TEST(SaveFileAtomically, ReplacesWholeAndLeavesNoTemporaryFiles)
{
    TempDir dir;
    std::string file = dir.file("data.bin");
    SaveFileAtomically(file, "first");
    SaveFileAtomically(file, "second");
    EXPECT_EQ(ReadFileBytes(file), "second");
    // Counting every entry catches a temporary file left beside the target after either save.
    int entries = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
    // A parent folder that does not exist makes the save throw EFileError.
    EXPECT_THROW(SaveFileAtomically(dir.file("no/such/folder/x"), "x"), EFileError);
}

namespace {

// Counts every entry, including hidden temporary names, so any leftover from a save raises the
// count above the number of targets.
int EntriesIn(const std::string &folder)
{
    int entries = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++entries;
    }
    return entries;
}

} // namespace

TEST(AtomicFileWriter, StreamsPiecesOfAnySizeIntoPlace)
{
    TempDir dir;
    std::string file = dir.file("report.htm");
    SaveFileAtomically(file, "old");
    ::chmod(file.c_str(), 0640);
    std::string expected;
    {
        AtomicFileWriter writer(file);
        // Small pieces, then one larger than the writer's own buffer, then small again.
        for (int i = 0; i < 1000; ++i) {
            std::string piece = "line " + std::to_string(i) + "\r\n";
            writer.Write(piece);
            expected += piece;
        }
        // 3 << 20 is 3 MiB. The leading NUL shows that Write(data, size) writes raw bytes and does
        // not stop at a zero byte.
        std::string big(3 << 20, 'x');
        big[0] = '\0';
        writer.Write(big.data(), big.size());
        expected += big;
        writer.Write("end");
        expected += "end";
        EXPECT_EQ(ReadFileBytes(file), "old"); // nothing visible before the commit
        writer.Commit();
        // After Commit the writer is finished, and a further Write throws instead of reopening
        // anything.
        EXPECT_THROW(writer.Write("late"), EFileError);
    }
    // This is read after the writer is destroyed, so destruction after a commit must not undo it.
    EXPECT_EQ(ReadFileBytes(file), expected);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(EntriesIn(dir.path()), 1);
}

TEST(AtomicFileWriter, AnAbandonedWriteLeavesThePreviousFile)
{
    TempDir dir;
    std::string file = dir.file("report.htm");
    SaveFileAtomically(file, "old");
    {
        AtomicFileWriter writer(file);
        // 2 << 20 is 2 MiB, enough to make the writer put bytes into its temporary file before it
        // is abandoned.
        writer.Write(std::string(2 << 20, 'y'));
        // Destroyed without a commit, as when building the content throws halfway.
    }
    EXPECT_EQ(ReadFileBytes(file), "old");
    EXPECT_EQ(EntriesIn(dir.path()), 1);
    {
        AtomicFileWriter fresh(dir.file("new.htm"));
        // A commit with no writes still creates the target, as an empty file.
        fresh.Commit();
    }
    struct stat info {};
    ASSERT_EQ(::stat(dir.file("new.htm").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u); // a new file stays private
    EXPECT_EQ(info.st_size, 0);
    // The constructor fails at once when the folder is missing, before any Write.
    EXPECT_THROW(AtomicFileWriter(dir.file("no/such/folder/x")), EFileError);
}

// Both atomic writers keep the same promises; each case runs over both.
struct AtomicWriterCase {
    const char *name;
    // Writes bytes to file in one go or in pieces, and throws EFileError on failure, so one test
    // body can serve both writers.
    std::function<void(const std::string &file, const std::string &bytes)> save;
};

// Lets googletest print a parameter by its name instead of by the bytes of the struct.
void PrintTo(const AtomicWriterCase &writer, std::ostream *out)
{
    *out << writer.name;
}

class AtomicWriters : public ::testing::TestWithParam<AtomicWriterCase> {};

INSTANTIATE_TEST_SUITE_P(
    BothWriters, AtomicWriters,
    ::testing::Values(AtomicWriterCase{"whole", SaveFileAtomically},
                      AtomicWriterCase{"streamed",
                                       [](const std::string &file, const std::string &bytes) {
                                           AtomicFileWriter writer(file);
                                           // Pieces, so that the writer's own buffer fills and flushes.
                                           for (size_t at = 0; at < bytes.size(); at += 4096)
                                               writer.Write(bytes.substr(at, 4096));
                                           writer.Commit();
                                       }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_P(AtomicWriters, AFailedWriteLeavesTheGoodFileAndNoTemporaryFile)
{
    TempDir dir;
    const std::string file = dir.file("survey.zqx");
    WriteFileBytes(file, "good");
    {
        // As a full disk would: every write past 64 KiB fails.
        FileSizeLimit limit(64 * 1024);
        // 3 MiB passes the 64 KiB limit long before the end, so the write fails midway. The writer
        // must throw, remove its temporary file and leave the target untouched.
        EXPECT_THROW(GetParam().save(file, std::string(3 << 20, 'z')), EFileError);
    }
    EXPECT_EQ(ReadFileBytes(file), "good");
    EXPECT_EQ(EntriesIn(dir.path()), 1);
}

TEST_P(AtomicWriters, AReplacedFileKeepsItsPermissionsAndANewOneIsPrivate)
{
    TempDir dir;
    const std::string file = dir.file("shared.htm");
    WriteFileBytes(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    GetParam().save(file, std::string(2 << 20, 'n'));
    GetParam().save(dir.file("fresh.htm"), "new");
    struct stat replaced {};
    struct stat fresh {};
    ASSERT_EQ(::stat(file.c_str(), &replaced), 0);
    ASSERT_EQ(::stat(dir.file("fresh.htm").c_str(), &fresh), 0);
    EXPECT_EQ(replaced.st_mode & 07777, 0640u);
    EXPECT_EQ(fresh.st_mode & 077, 0u);
    EXPECT_EQ(ReadFileBytes(file), std::string(2 << 20, 'n'));
    // Two entries: the replaced target and the new one; no temporary file is left.
    EXPECT_EQ(EntriesIn(dir.path()), 2);
}

TEST_P(AtomicWriters, EveryNameTheFileSystemAllowsCanBeSaved)
{
    // The temporary name is longer than the target's; it must still fit where the target fits.
    TempDir dir;
    const std::string oe = "\xC3\xB6"; // two bytes
    // The third name repeats a two-byte character until it reaches at least 250 bytes (125
    // characters), then adds "q.htm": 250 + 5 = 255 bytes.
    const std::vector<std::string> leaves = {
        std::string(244, 'q') + ".zqx",                 // 248 bytes
        std::string(251, 'q') + ".zqx",                 // 255 bytes
        [&] { std::string l; while (l.size() < 250) l += oe; return l + "q.htm"; }(), // 255, characters of two bytes
    };
    for (const std::string &leaf : leaves) {
        SCOPED_TRACE(leaf.size());
        const std::string file = dir.file(leaf);
        // The first save creates the file and the second replaces it, so both paths run at the
        // longest name.
        GetParam().save(file, "first");
        GetParam().save(file, "second");
        EXPECT_EQ(ReadFileBytes(file), "second");
    }
    EXPECT_EQ(EntriesIn(dir.path()), static_cast<int>(leaves.size()));
}

TEST_P(AtomicWriters, AFailureNamesTheFileThatFailed)
{
    TempDir dir;
    try {
        GetParam().save(dir.file("missing/survey.zqx"), "x");
        FAIL() << "saved into a folder that does not exist";
    } catch (const EFileError &e) {
        // The message names the temporary path: a dot, the target's leaf, another dot and then a
        // suffix. rfind(lead, 0) checks only this prefix.
        const std::string lead = "Cannot create file \"" + dir.file("missing/.survey.zqx.");
        EXPECT_EQ(std::string(e.what()).rfind(lead, 0), 0u) << e.what();
    }
}

// Handles must stay usable whatever happens to the tree or to the document pointer.
TEST(XmlNodeLifetime, HandlesOutliveRemovalAndTheDocumentPointer)
{
    // Both handles are declared outside the block, so they outlive the document pointer, which
    // goes out of scope at the closing brace.
    XmlNode kept;
    XmlNode text;
    {
        XmlDocumentPtr doc = Parse("<r><a id=\"1\"><b>deep</b></a><v>old</v></r>");
        XmlNode root = doc->DocumentElement();
        kept = root.SelectSingleNode("a/b");
        text = root.SelectSingleNode("v/text()");
        // The subtree with b is removed, and the write below replaces v's text node; both handles
        // still refer to these detached nodes.
        root.RemoveChild(root.SelectSingleNode("a"));
        ZqAddXMLNode(root, "v[1]", "new");
        EXPECT_EQ(root.Xml(), "<r><v>new</v></r>");
    }
    EXPECT_EQ(kept.Text(), "deep");
    // The removed b still reaches its removed parent a and that parent's attribute.
    EXPECT_EQ(kept.ParentNode().GetAttribute("id"), "1");
    EXPECT_EQ(text.Text(), "old");
}

TEST(XmlNodeLifetime, NodesOfOtherDocumentsAreCopiedIn)
{
    XmlDocumentPtr a = Parse("<r/>");
    XmlNode placed;
    {
        XmlDocumentPtr b = Parse("<x><y>1</y></x>");
        // The node comes from document b, so a copy owned by a is appended, and the handle stays
        // valid after b is destroyed.
        placed = a->DocumentElement().AppendChild(b->DocumentElement());
    }
    EXPECT_EQ(placed.OwnerDocument(), a);
    EXPECT_EQ(RootXml(a), "<r><x><y>1</y></x></r>");
    // A node cannot be put below itself.
    XmlNode y = placed.SelectSingleNode("y");
    // y is a child of placed, so appending placed under y would make a cycle, and it throws.
    EXPECT_THROW(y.AppendChild(placed), Exception);
}

TEST(XmlNodeLifetime, ReloadingADocumentKeepsOldHandlesReadable)
{
    XmlDocumentPtr doc = Parse("<r><a>1</a></r>");
    XmlNode a = doc->DocumentElement().SelectSingleNode("a");
    // The old handle a must still read its text after the document now holds a different tree.
    ASSERT_TRUE(doc->LoadXML(std::string("<s/>")));
    EXPECT_EQ(a.Text(), "1");
    EXPECT_EQ(RootXml(doc), "<s/>");
}

} // namespace

namespace {

// A file last written an hour ago.
void WriteOld(const std::string &path)
{
    WriteFileBytes(path, "left over");
    // Both the access time and the modification time are set to an hour ago; the result of utime
    // is not checked.
    const std::time_t hourAgo = std::time(nullptr) - 3600;
    const utimbuf times{hourAgo, hourAgo};
    ::utime(path.c_str(), &times);
}

} // namespace

TEST(SaveFileAtomically, RemovesOnlyTheStaleTemporaryFilesOfEarlierSaves)
{
    TempDir dir;
    // Leftovers are recognised both by the dotted form (a dot, a target-like name with an
    // extension, a dot, six characters) and by the ".saving-" form followed by six digits.
    const std::vector<std::string> stale = {".survey.zqx.Ab12cD", ".surveyrpt.htm.XyZ789", "out.csv.saving-123456"};
    const std::vector<std::string> kept = {
        ".survey.zqx.Ab12c",  // not a name of ours
        "survey.zqx.Ab12cD",  // no leading dot
        ".bashrc",
        ".notes.Ab12cD",      // no extension of ours
        "out.csv.saving-12x",
        ".held.htm.Qw12Er",   // still being written by a live save
    };
    for (const std::string &name : stale)
        WriteOld(dir.file(name));
    for (const std::string &name : kept)
        WriteOld(dir.file(name));
    // An exclusive, non-blocking flock is held across the save, so the cleanup must skip a file
    // that is still locked even though it is an hour old.
    const int held = ::open(dir.file(".held.htm.Qw12Er").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // Written a moment ago: may still belong to a save under way in another program instance.
    WriteFileBytes(dir.file(".fresh.zqx.Zx98Yw"), "being written");

    // The save targets survey.zqx, yet it also removes old leftovers of other targets in the
    // folder, such as .surveyrpt.htm.XyZ789.
    SaveFileAtomically(dir.file("survey.zqx"), "<x/>");
    ::close(held);

    for (const std::string &name : stale)
        EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;
    for (const std::string &name : kept)
        EXPECT_TRUE(std::filesystem::exists(dir.file(name))) << name;
    EXPECT_TRUE(std::filesystem::exists(dir.file(".fresh.zqx.Zx98Yw")));
    EXPECT_EQ(ReadFileBytes(dir.file("survey.zqx")), "<x/>");

    // The streaming writer tidies up the same way.
    WriteOld(dir.file(".surveyrpt.htm.Old111"));
    // By the time Commit returns, the streaming writer has removed the old leftover as well.
    AtomicFileWriter writer(dir.file("surveyrpt.htm"));
    writer.Commit();
    EXPECT_FALSE(std::filesystem::exists(dir.file(".surveyrpt.htm.Old111")));
}

// A save killed before it finished leaves its temporary file behind. However long the target's
// name, the temporary one keeps its extension, by which a later save in the folder knows the
// leftover for one of ours and removes it.
TEST(SaveFileAtomically, WhatAKilledSaveOfALongNameLeftIsRemovedLater)
{
    const std::string oe = "\xC3\xB6"; // two bytes
    const std::vector<std::string> leaves = {
        std::string(251, 'q') + ".zqx", // 255 bytes, the longest name
        [&] { std::string l; while (l.size() < 248) l += oe; return l + "rpt.htm"; }(), // 255, characters of two bytes
    };
    for (const std::string &leaf : leaves) {
        SCOPED_TRACE(leaf);
        TempDir dir;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child opens the writer, writes, and kills itself with SIGKILL, so no destructor
            // or cleanup runs and the temporary file stays behind.
            AtomicFileWriter writer(dir.file(leaf));
            writer.Write("half of it");
            ::kill(::getpid(), SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must have died by the signal; the only entry in the folder is then its
        // temporary file, because the target was never committed.
        ASSERT_TRUE(WIFSIGNALED(status));
        std::vector<std::string> left;
        for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
            left.push_back(entry.path().string());
        ASSERT_EQ(left.size(), 1u);
        WriteOld(left.front()); // an hour old: no save under way holds it

        // A save to a different target in the same folder must recognise the leftover by its name
        // and remove it, leaving only survey.zqx.
        SaveFileAtomically(dir.file("survey.zqx"), "<x/>");
        EXPECT_FALSE(std::filesystem::exists(left.front())) << left.front();
        EXPECT_EQ(EntriesIn(dir.path()), 1);
    }
}

TEST(XmlFiles, AFileTooLargeToParseIsRefusedBeforeItIsRead)
{
    TempDir dir;
    const std::string file = dir.file("huge.xml");
    WriteFileBytes(file, "<a/>");
    // Sparse: it takes no room on the disk and would take 2 GiB of memory if it were read.
    std::filesystem::resize_file(file, kMaxXmlBytes + 1);
    XmlDocumentPtr doc = CreateDOMDocument();
    // The size is refused before any reading, so Load fails with a size reason instead of running
    // out of memory.
    EXPECT_FALSE(doc->Load(file));
    EXPECT_EQ(doc->ParseError().Reason, "The XML document is too large to be read: it has 2147483648 bytes, and at "
                                        "most 2147483647 can be read.");
    // LoadXMLFileAsText refuses the same file and gives empty text.
    EXPECT_EQ(LoadXMLFileAsText(file), u"");
}
