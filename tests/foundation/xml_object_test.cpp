/*
 * Tests the XML-backed object base class through TPerson, a small subclass whose property indices
 * map to element paths and whose change handler records the element name on each node change. The
 * tests build objects from narrow text, from wide text, or over an existing node with an owner.
 * They then use typed setters and getters, the read cache, modified marks that pass up to owners,
 * language sections chosen by the outermost owner, in-place XML replacement, and plain or
 * zlib-compressed file round trips. The file tests share a TempDir fixture and check that failed
 * loads and saves name the file and leave the element as it was.
 */
#include "foundation/xml_object.h"

#include "foundation/exceptions.h"
#include "foundation/utf8.h"
#include "tests/support/deflated.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <clocale>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// Property indices start at 1, and GetPropertyPath maps each one to an element path below the
// object's node. pDeep names a two-level path, so a write to it creates the nested element on
// demand, as the expected XML in TypedValuesAreStoredAsText shows.
enum { pName = 1, pBorn, pActive, pCount, pRatio, pColor, pGreeting, pDeep };

// A small subclass as the model writes them: a path table and an OnNodeChanged handler bound in
// its constructor that uses the subclass's own members.
class TPerson : public TZqXMLObject {
public:
    TPerson()
    {
        // Each node change appends the current element's name, so tests can check which element a
        // factory or SetXML left the object on and how often the handler fired.
        OnNodeChanged = [this] { seen.push_back(GetNode().NodeName()); };
    }
    std::string GetPropertyPath(int index) const override
    {
        switch (index) {
        case pName: return "name";
        case pBorn: return "born";
        case pActive: return "active";
        case pCount: return "count";
        case pRatio: return "ratio";
        case pColor: return "color";
        case pGreeting: return "greeting";
        case pDeep: return "nested/deep";
        default: return "";
        }
    }
    std::vector<std::string> seen;
};

// Parses the text into a new TPerson with no owner; the default gives an empty person element for
// tests that only write.
std::unique_ptr<TPerson> NewPerson(const std::string &xml = "<person/>")
{
    return TZqXMLObject::CreateFromXML<TPerson>(nullptr, xml);
}

// GetXML returns wide text, and encoding it as UTF-8 lets the tests compare it against narrow
// string literals.
std::string Utf8Xml(const TZqXMLObject &obj)
{
    return EncodeUTF8(obj.GetXML());
}

// Returns the message of the first Exception the action throws, or a marker text when nothing is
// thrown, so tests can check message prefixes with rfind(..., 0).
std::string MessageOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Exception &e) {
        return e.Message();
    }
    return "(no error)";
}

TEST(XmlObjectConstruction, EveryFactoryFiresOnNodeChangedOnTheCompleteObject)
{
    auto fromText = NewPerson("<a/>");
    EXPECT_EQ(fromText->seen, std::vector<std::string>{"a"});
    auto fromWide = TZqXMLObject::CreateFromWideXML<TPerson>(u"<b/>", nullptr);
    EXPECT_EQ(fromWide->seen, std::vector<std::string>{"b"});
    // Wrapping fromText's node builds a fresh TPerson: its seen list holds only its own firing,
    // and fromText becomes its owner.
    auto overNode = TZqXMLObject::Create<TPerson>(fromText.get(), fromText->GetNode());
    EXPECT_EQ(overNode->seen, std::vector<std::string>{"a"});
    EXPECT_EQ(overNode->Owner(), fromText.get());
}

TEST(XmlObjectConstruction, AnsiAndUtf8TextGiveTheSameContent)
{
    auto utf8 = NewPerson("<person><name>Jos\xC3\xA9</name></person>");
    // A lone 0xE9 is not valid UTF-8, yet it reads back as the same UTF-8 text as the first
    // document, so such a byte is taken as a single-byte character rather than refused.
    auto ansi = NewPerson("<person><name>Jos\xE9</name></person>");
    EXPECT_EQ(utf8->GetString(pName), "Jos\xC3\xA9");
    EXPECT_EQ(ansi->GetString(pName), "Jos\xC3\xA9");
    std::string message = MessageOf([] { NewPerson("<person>\n<name>\xE9</person>"); });
    EXPECT_EQ(message.rfind("Error Loading XML: Line=2 Pos=", 0), 0u) << message;
    // Text that is not XML at all raises the dedicated parse error type.
    EXPECT_THROW(NewPerson("not xml"), EZqXMLObjectParseError);
}

TEST(XmlObjectProperties, TypedValuesAreStoredAsText)
{
    auto p = NewPerson();
    p->SetString(pName, "Ann");
    p->SetBoolean(pActive, true);
    p->SetInteger(pCount, -42);
    p->SetColor(pColor, 0x00FFC7A4); // blue FF, green C7, red A4
    // Dates are stored as a 14-digit stamp from year to second, so 2024-02-29 13:05:09 becomes
    // 20240229130509.
    p->SetDateTime(pBorn, EncodeDateTime({2024, 2, 29, 13, 5, 9, 0}));
    p->SetString(pDeep, "d");
    // Elements appear in write order, not index order: born was written after color, so it follows
    // color, and nested is created for nested/deep. A true boolean is stored as 1.
    EXPECT_EQ(Utf8Xml(*p),
              "<person><name>Ann</name><active>1</active><count>-42</count><color>A4C7FF</color>"
              "<born>20240229130509</born><nested><deep>d</deep></nested></person>");
    // A fresh object over the same element reads what is stored, not a cache.
    auto again = TZqXMLObject::Create<TPerson>(nullptr, p->GetNode());
    EXPECT_EQ(again->GetString(pName), "Ann");
    EXPECT_TRUE(again->GetBoolean(pActive));
    EXPECT_EQ(again->GetInteger(pCount), -42);
    EXPECT_EQ(DateTimeToStamp(again->GetDateTime(pBorn)), "20240229130509");
}

TEST(XmlObjectProperties, EmptyAndZeroReadings)
{
    // The id attribute is empty, born holds zero, and active and count hold text that their kinds
    // cannot read.
    auto p = NewPerson("<person id=\"\"><born>0</born><active>yes</active><count>x</count></person>");
    EXPECT_EQ(p->GetString(pName), "");
    // A stored 0 and an absent element both read as date 0.
    EXPECT_EQ(p->GetDateTime(pBorn), 0);
    EXPECT_EQ(p->GetDateTime(pGreeting), 0);
    // Absent elements read as false and 0 rather than raising.
    EXPECT_FALSE(p->GetBoolean(pRatio));
    EXPECT_EQ(p->GetInteger(pRatio), 0);
    // An empty id attribute reads as -1.
    EXPECT_EQ(p->GetID(), -1);
    // Only text that is present but unreadable raises EConvertError; yes is not accepted as a
    // boolean.
    EXPECT_THROW(p->GetBoolean(pActive), EConvertError);
    EXPECT_THROW(p->GetInteger(pCount), EConvertError);
    p->SetDateTime(pBorn, 0);
    // Writing date 0 stores the digit 0, the same text that was read back as 0.
    EXPECT_EQ(p->GetValue("born", false), "0");
    p->SetID(12);
    EXPECT_EQ(p->GetID(), 12);
}

TEST(XmlObjectProperties, FloatsUseADotWhateverTheLocale)
{
    // Saves the current numeric locale so it can be restored; a null result falls back to C.
    const char *previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // may be missing; the values below hold anyway
    auto p = NewPerson();
    struct Case {
        double value;
        const char *text;
    } cases[] = {{0.5, "0.5"}, {-2.25, "-2.25"}, {100, "100"}, {1e20, "1E20"}, {1.5e-7, "1.5E-7"}};
    for (const auto &c : cases) {
        p->SetFloat(pRatio, c.value);
        EXPECT_EQ(p->GetString(pRatio), c.text);
    }
    // Restores the locale so that later tests in the same process format under the earlier one.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(XmlObjectCache, HoldsTheStoredFormAndFollowsEveryWrite)
{
    auto p = NewPerson();
    // The stored form drops the carriage return and the 0x01 control character, and the cache
    // holds that stored form, so the read gives a\nb.
    p->SetString(pName, "a\r\nb\x01");
    EXPECT_EQ(p->GetString(pName), "a\nb");
    // A write past the cache still refreshes an entry made earlier.
    p->SetValue("name[1]", "fresh", false, false);
    EXPECT_EQ(p->GetString(pName), "fresh");
    // The cache is not told about direct DOM changes; SetXML empties it.
    AddXMLNode(p->GetNode(), "name[1]", "direct");
    EXPECT_EQ(p->GetString(pName), "fresh");
    // Passing the XML through SetXML is the way to drop stale cache entries after direct DOM
    // edits.
    p->SetXML(p->GetXML());
    EXPECT_EQ(p->GetString(pName), "direct");
}

TEST(XmlObjectModified, EqualWritesAreSkippedAndMarksRiseToOwners)
{
    auto survey = NewPerson("<survey><person><name>x</name></person></survey>");
    auto question = TZqXMLObject::Create<TPerson>(survey.get(), survey->GetNode().FirstChild());
    // Starts from a known state; the inner object was created over the same node and carries no
    // mark.
    survey->SetModified(false);

    // Writing the value that is already stored is skipped, so no mark is set.
    question->SetString(pName, "x");
    EXPECT_FALSE(question->Modified());
    question->SetString(pName, "x\r\n\x02"); // stores "x\n", which differs
    EXPECT_TRUE(question->Modified());
    EXPECT_TRUE(survey->Modified());

    // Clearing the inner mark does not clear the owner's mark.
    question->SetModified(false);
    EXPECT_TRUE(survey->Modified());
    survey->SetModified(false);

    // An absent element and an empty one read alike, yet writing empty text over the absent
    // element counts as a change and marks both objects.
    question->SetString(pGreeting, "");
    question->SetString(pGreeting, "");
    EXPECT_TRUE(question->Modified());
    EXPECT_TRUE(survey->Modified());
}

TEST(XmlObjectLanguage, TextsGoUnderTheOutermostOwnersLanguage)
{
    auto survey = NewPerson("<survey><person/></survey>");
    survey->SetLanguage("eng");
    auto question = TZqXMLObject::Create<TPerson>(survey.get(), survey->GetNode().FirstChild());
    // SetLanguage on an owned object has no effect, because GetLanguage reports the outermost
    // owner's code.
    question->SetLanguage("ignored");
    EXPECT_EQ(question->GetLanguage(), "eng");

    // Each language gets its own language element under language_items, keyed by id; switching the
    // survey's language redirects later writes and reads of the same property.
    question->SetLanguageString(pGreeting, "Hello");
    question->SetLanguageString(pName, "Ann");
    survey->SetLanguage("deu");
    question->SetLanguageString(pGreeting, "Hallo");
    EXPECT_EQ(question->GetLanguageString(pGreeting), "Hallo");
    survey->SetLanguage("eng");
    EXPECT_EQ(question->GetLanguageString(pGreeting), "Hello");
    // Entries within a language keep their write order, and languages appear in the order they
    // were first written.
    EXPECT_EQ(EncodeUTF8(question->GetXML()),
              "<person><language_items><language id=\"eng\"><greeting>Hello</greeting><name>Ann</name>"
              "</language><language id=\"deu\"><greeting>Hallo</greeting></language></language_items>"
              "</person>");
}

TEST(XmlObjectSetXML, ReplacesTheElementInPlace)
{
    auto survey = NewPerson("<survey><person><name>old</name></person><tail/></survey>");
    auto question = TZqXMLObject::Create<TPerson>(survey.get(), survey->GetNode().FirstChild());
    EXPECT_EQ(question->GetString(pName), "old");
    survey->SetModified(false);

    // SetXML on an owned object swaps its element inside the owner's document and keeps the
    // sibling after it. It also marks the owner modified and fires the handler on the new element.
    question->SetXML(u"<person><name>new</name></person>");
    EXPECT_EQ(question->GetString(pName), "new");
    EXPECT_TRUE(survey->Modified());
    EXPECT_EQ(question->seen.back(), "person");
    EXPECT_EQ(Utf8Xml(*survey), "<survey><person><name>new</name></person><tail/></survey>");

    // A parse failure raises before the element is touched, so the earlier content stays readable.
    std::string message = MessageOf([&] { question->SetXML(u"<person>"); });
    EXPECT_EQ(message.rfind("Error Loading XML: Line=", 0), 0u);
    EXPECT_EQ(question->GetString(pName), "new");
}

class XmlObjectFiles : public ::testing::Test {
protected:
    // Each test gets a fresh directory, and dir.file gives paths inside it.
    TempDir dir;
};

TEST_F(XmlObjectFiles, PlainAndCompressedRoundTrips)
{
    auto survey = NewPerson("<survey><person/></survey>");
    auto question = TZqXMLObject::Create<TPerson>(survey.get(), survey->GetNode().FirstChild());
    // The name mixes a two-byte and a four-byte UTF-8 character with the CDATA end marker and an
    // ampersand, which the saved text must escape and the loader must restore.
    question->SetString(pName, "caf\xC3\xA9 ]]> & \xF0\x9F\x98\x80");
    for (bool compressed : {false, true}) {
        std::string file = dir.file(compressed ? "q.zxr" : "q.zqx");
        // With false as the second argument, saving does not adopt the file as the object's own,
        // as HasFile confirms; the third argument chooses compression.
        question->SaveToFile(file, false, compressed);
        EXPECT_FALSE(question->HasFile());

        auto loaded = NewPerson("<empty/>");
        // Marked modified first, so the later check shows that loading clears the mark.
        loaded->SetModified(true);
        loaded->LoadFromFile(file, compressed);
        // The loaded XML equals the question's element alone, so nothing of the owning survey was
        // written.
        EXPECT_EQ(loaded->GetXML(), question->GetXML());
        EXPECT_EQ(loaded->GetString(pName), "caf\xC3\xA9 ]]> & \xF0\x9F\x98\x80");
        EXPECT_FALSE(loaded->Modified());
        EXPECT_TRUE(loaded->HasFile());
        EXPECT_EQ(loaded->FileName(), file);
        EXPECT_EQ(loaded->seen.back(), "person");
    }
}

TEST_F(XmlObjectFiles, CompressedFilesAreOneStandardZlibStream)
{
    auto p = NewPerson("<person><name>zipped</name></person>");
    std::string plain = dir.file("plain.xml");
    std::string packed = dir.file("packed.zxr");
    p->SaveToFile(plain, false, false);
    // Saving with true as the second argument adopts the file, so FileName follows it.
    p->SaveToFile(packed, true, true);
    EXPECT_EQ(p->FileName(), packed);

    std::string bytes = ReadFileBytes(packed);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x78);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xDA); // level 9
    // 4096 bytes is room enough for this small document; uncompress sets size to the number of
    // bytes it wrote.
    std::string expanded(4096, '\0');
    uLongf size = expanded.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(expanded.data()), &size,
                         reinterpret_cast<const Bytef *>(bytes.data()), bytes.size()),
              Z_OK);
    expanded.resize(size);
    // The compressed file expands to exactly the bytes of the plain save of the same element.
    EXPECT_EQ(expanded, ReadFileBytes(plain));

    // And a stream made by zlib itself loads.
    std::string foreign(compressBound(expanded.size()), '\0');
    uLongf foreignSize = foreign.size();
    // compress uses zlib's default level, so this stream's header differs from the one saved
    // above, yet it must still load.
    compress(reinterpret_cast<Bytef *>(foreign.data()), &foreignSize,
             reinterpret_cast<const Bytef *>(expanded.data()), expanded.size());
    foreign.resize(foreignSize);
    WriteFileBytes(dir.file("foreign.zxr"), foreign);
    auto loaded = NewPerson();
    loaded->LoadFromFile(dir.file("foreign.zxr"), true);
    EXPECT_EQ(loaded->GetString(pName), "zipped");
}

TEST_F(XmlObjectFiles, BadFilesFailToLoadAndKeepTheElement)
{
    auto p = NewPerson("<person><name>kept</name></person>");
    p->SaveToFile(dir.file("good.zxr"), false, true);
    std::string good = ReadFileBytes(dir.file("good.zxr"));
    // Half the stream, one byte flipped in the middle, an empty file and an unclosed element cover
    // a cut stream, corrupt data, no data and a parse error in plain text.
    WriteFileBytes(dir.file("truncated.zxr"), good.substr(0, good.size() / 2));
    std::string corrupt = good;
    corrupt[corrupt.size() / 2] ^= 0x55;
    WriteFileBytes(dir.file("corrupt.zxr"), corrupt);
    WriteFileBytes(dir.file("empty.zxr"), "");
    WriteFileBytes(dir.file("broken.zqx"), "<person>\n<name></person>");

    struct Case {
        const char *file;
        bool compressed;
        const char *contains;
    } cases[] = {
        {"missing.zqx", false, ""},
        {"truncated.zxr", true, ""},
        {"corrupt.zxr", true, ""},
        {"empty.zxr", true, ""},
        {"good.zxr", false, "Error reading XML file Line: "},
        {"broken.zqx", false, "Error reading XML file Line: 2 Pos: "},
    };
    for (const auto &c : cases) {
        std::string file = dir.file(c.file);
        std::string message = MessageOf([&] { p->LoadFromFile(file, c.compressed); });
        // Every failure is wrapped with the file name; the case text narrows the cause, and an
        // empty one matches any message.
        EXPECT_EQ(message.rfind("Failed to load " + file + ". Error: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.contains), std::string::npos) << message;
        EXPECT_EQ(p->GetString(pName), "kept") << c.file;
    }
    // No failed load adopts its file name.
    EXPECT_FALSE(p->HasFile());
}

TEST_F(XmlObjectFiles, FilesPastTheSizeBoundAreRefusedBeforeTheyAreRead)
{
    auto p = NewPerson("<person><name>kept</name></person>");
    // Well-formed documents, so that only the bound can refuse them.
    const std::string head = "<person><name>";
    const std::string tail = "</name></person>";
    // Sized so that head, the run of a characters and tail add up to one byte past the bound.
    const std::uint64_t over = kMaxDocumentFileBytes - head.size() - tail.size() + 1;
    // The compressed file is small on disk but expands past the bound, so the check must count the
    // expanded bytes.
    WriteFileBytes(dir.file("bomb.zxr"), DeflatedRun(head, over, 'a', tail));
    WriteFileBytes(dir.file("large.zqx"), head);
    // Resizing pads the plain file with zero bytes to one byte past the bound, so its size alone
    // must cause the refusal.
    std::filesystem::resize_file(dir.file("large.zqx"), kMaxDocumentFileBytes + 1);
    // A pipe would block the reader until someone writes to it.
    ASSERT_EQ(::mkfifo(dir.file("pipe.zqx").c_str(), 0600), 0);

    struct Case {
        const char *file;
        bool compressed;
        const char *contains;
    } cases[] = {
        {"bomb.zxr", true, "expands to more than 64 MB"},
        {"large.zqx", false, "holds more than 64 MB"},
        {"pipe.zqx", false, "not a regular file"},
    };
    for (const auto &c : cases) {
        const std::string file = dir.file(c.file);
        const std::string message = MessageOf([&] { p->LoadFromFile(file, c.compressed); });
        EXPECT_EQ(message.rfind("Failed to load " + file + ". Error: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.contains), std::string::npos) << message;
        // Not EXPECT_EQ: a failure would print the whole 64 MB text.
        EXPECT_TRUE(p->GetString(pName) == "kept") << c.file;
    }
}

TEST_F(XmlObjectFiles, ADocumentOfAnotherKindIsRefused)
{
    auto p = NewPerson("<person><name>kept</name></person>");
    WriteFileBytes(dir.file("page.xml"), "<html><body><name>other</name></body></html>");
    // The third argument names the root element the file must have; a different root is refused
    // and the element is kept.
    const std::string message = MessageOf([&] { p->LoadFromFile(dir.file("page.xml"), false, "person"); });
    EXPECT_NE(message.find("root element is <html>, not <person>"), std::string::npos) << message;
    EXPECT_EQ(p->GetString(pName), "kept");
    EXPECT_FALSE(p->HasFile());
}

TEST_F(XmlObjectFiles, FailedSaveKeepsThePreviousFileAndReports)
{
    auto p = NewPerson("<person><name>first</name></person>");
    std::string file = dir.file("doc.zqx");
    p->SaveToFile(file, true, false);
    std::string before = ReadFileBytes(file);

    // A path under a missing folder makes the save fail.
    std::string bad = dir.file("missing/doc.zqx");
    std::string message = MessageOf([&] { p->SaveToFile(bad, true, false); });
    EXPECT_EQ(message.rfind("Failed to save " + bad + ". Error: ", 0), 0u) << message;
    // The failed save keeps the earlier file name and leaves the earlier file's bytes.
    EXPECT_EQ(p->FileName(), file);
    EXPECT_EQ(ReadFileBytes(file), before);
}

TEST_F(XmlObjectFiles, OnlyTheObjectsElementIsSaved)
{
    auto survey = NewPerson("<survey><person><name>inner</name></person><other/></survey>");
    auto question = TZqXMLObject::Create<TPerson>(survey.get(), survey->GetNode().FirstChild());
    question->SaveToFile(dir.file("q.xml"), false, false);
    std::string text = ReadFileBytes(dir.file("q.xml"));
    EXPECT_NE(text.find("<person><name>inner</name></person>"), std::string::npos);
    EXPECT_EQ(text.find("survey"), std::string::npos);
}

} // namespace
