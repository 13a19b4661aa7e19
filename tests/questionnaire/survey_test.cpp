/*
 * Tests the survey document TZqSurvey4. They cover the values a new document stores and the map
 * from numeric property indexes to XML paths. They also cover saving and loading, where read-only
 * documents are written compressed, and how the version is stamped on save. Further tests cover
 * load failures, advanced-setting lookup, language charsets and replacing the XML. The numbering
 * passes AssignDisplayIDs, AssignPageNumbers and ResetResultCounts are tested last. Most tests use
 * the ModelTest fixture's m_survey, whose stamped versions equal PinnedVersion();
 * ScopedModelSources stands up another version for the rest of a scope.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/xml_dom.h"
#include "tests/questionnaire/model_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

std::string langValue(TZqSurvey4 &s, const std::string &element)
{
    return GetXMLValue(s.GetNode(), "language_items/language[@id='eng']/" + element, "<none>");
}

using SurveyTest = ModelTest;

TEST_F(SurveyTest, NewDocumentCarriesItsDefaults)
{
    TZqSurvey4 &s = *m_survey;
    EXPECT_EQ(GetXMLValue(s.GetNode(), "@version", ""), "4.0");
    // A new survey's own id reads as -1, while its questions are numbered from 0.
    EXPECT_EQ(s.GetID(), -1);
    ASSERT_EQ(s.LanguageList()->GetCount(), 1);
    // A language entry has the form id=Name[enc=charset]; LanguageCharset below parses that form.
    EXPECT_EQ(s.LanguageList()->Get(0), "eng=English[enc=iso-8859-1]");
    EXPECT_EQ(s.GetLanguage(), "eng");
    EXPECT_EQ(s.GetString(spGuid), "S3240305140709");
    EXPECT_EQ(s.GetString(spCurrentVersion), PinnedVersion());
    EXPECT_EQ(s.GetString(spCreationVersion), PinnedVersion());
    EXPECT_EQ(s.GetString(spReportTemplateFilename), "reptemplate.zrt");
    EXPECT_EQ(s.GetString(spBaseFontTag), "<font face=\"Verdana,Arial,Helvetica\" size=\"-1\">");
    // Only checks that the preview address contains "preview.asp", not its full value.
    EXPECT_NE(s.GetString(spPreviewAddress).find("preview.asp"), std::string::npos);
    // A new document counts as modified until it is saved; SaveToFile clears the flag.
    EXPECT_TRUE(s.Modified());

    const std::vector<std::pair<std::string, std::string>> texts = {
        {"display_template_filename", "white"},
        {"landing_page_text", "Your Survey Has Been Accepted!"},
        {"progress_bar_html", "(<!--ZQBPAGENUMBER--> of <!--ZQBTOTALPAGES-->)"},
        {"ifother", "If you selected other, please specify"},
        {"other", "Other"},
        {"previous_page", "Previous Page"},
        {"validation/selectx", "You must select $VALUE$ of the following options"},
        {"validation/sumamount", "The sum of these values must total "},
        {"validation/duplicate_ranks", "The ranks must be unique"},
        {"trans_resume_first", "Resume From First Page"},
    };
    for (const auto &[element, text] : texts)
        EXPECT_EQ(langValue(s, element), text) << element;
    // The instructions text is long, so only its leading "<h2>" is compared.
    EXPECT_EQ(langValue(s, "trans_instructions").substr(0, 4), "<h2>");
    // Nothing is written for the title until the author types one.
    EXPECT_EQ(langValue(s, "title"), "<none>");
}

TEST_F(SurveyTest, PropertyPaths)
{
    // Indexes that map to no element read as "", for example 100, 111, 120, 153 and 211. Two
    // indexes can share one path: 191 and 192 both map to gateway_template.
    const std::vector<std::pair<int, std::string>> cases = {
        {100, ""}, {101, "guid"}, {111, ""}, {118, "is_readonly"}, {120, ""}, {142, "title"},
        {153, ""}, {159, "validation/dateform"}, {172, "validation/duplicate_ranks"},
        {191, "gateway_template"}, {192, "gateway_template"}, {193, "gateway_error"},
        {194, "gateway_error"}, {201, "api/postback/url"}, {210, "api/request/password"}, {211, ""},
    };
    for (const auto &[index, path] : cases)
        EXPECT_EQ(m_survey->GetPropertyPath(index), path) << index;
}

// name is the file name to save under, readonly is the flag to set first, and compressed says
// whether the file is expected to be written compressed.
struct FileCase {
    const char *name;
    bool readonly;
    bool compressed;
};

class SurveyFileTest : public ModelTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(SurveyFileTest, SaveAndLoadRoundTrip)
{
    const FileCase c = GetParam();
    TempDir dir;
    const std::string path = dir.file(c.name);
    // The title holds markup characters and non-ASCII bytes, so the round trip also checks that
    // they are escaped and read back byte for byte.
    m_survey->SetLanguageString(spTitle, "Caf\xC3\xA9 & <friends>");
    m_survey->SetBoolean(spIsReadonly, c.readonly);
    AddQuestion(Questions(), qsText, "Name");
    m_survey->SaveToFile(path);
    EXPECT_FALSE(m_survey->Modified());

    const std::string bytes = ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 2u);
    // A first byte of 0x78 is taken as the mark of compressed output; plain files must start with
    // something else.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]) == 0x78, c.compressed) << c.name;

    auto loaded = TZqSurvey4::CreateNew();
    // Loading into a fresh document records the file name and leaves it unmodified, although its
    // content came from disk.
    loaded->LoadFromFile(path);
    EXPECT_FALSE(loaded->Modified());
    EXPECT_EQ(loaded->FileName(), path);
    EXPECT_EQ(loaded->GetLanguageString(spTitle), "Caf\xC3\xA9 & <friends>");
    ASSERT_EQ(loaded->GetQuestions()->GetCount(), 1);
    EXPECT_EQ(loaded->GetQuestions()->GetQuestion(0)->GetExportText(), "Name");
}

// A read-only document is written compressed whatever its name, and must open again.
INSTANTIATE_TEST_SUITE_P(Names, SurveyFileTest,
                         ::testing::Values(FileCase{"plain.zqx", false, false},
                                           FileCase{"readonly.zqx", true, true},
                                           FileCase{"lower.zxr", true, true},
                                           FileCase{"upper.ZXR", true, true},
                                           FileCase{"plain.zxr", false, false},
                                           FileCase{"backup.zxr.bak", false, false},
                                           FileCase{"packed.zxr.bak", true, true}),
                         [](const ::testing::TestParamInfo<FileCase> &info) {
                             // gtest parameter names may hold only letters, digits and
                             // underscores, so each dot in the file name becomes an underscore.
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (c == '.')
                                     c = '_';
                             return name;
                         });

TEST_F(SurveyTest, SaveStampsTheRunningVersion)
{
    TempDir dir;
    m_survey->SaveToFile(dir.file("a.zqx"));
    // The version is changed after the first save, so the second save shows which version field is
    // rewritten.
    ScopedModelSources later(PinnedNow(), "tavlo_10.0.0.1");
    m_survey->SaveToFile(dir.file("a.zqx"));
    // Each save rewrites the current version, while the creation version stays as it was first
    // stamped.
    EXPECT_EQ(m_survey->GetString(spCurrentVersion), "tavlo_10.0.0.1");
    EXPECT_EQ(m_survey->GetString(spCreationVersion), PinnedVersion());
}

TEST(ProgramVersion, NamesTheRunningProgramAndNeverFails)
{
    // The name starts with the test executable's own name, which is "questionnaire_survey_test_".
    EXPECT_EQ(TZqSurvey4::GetProgramVersion().rfind("questionnaire_survey_test_", 0), 0u)
        << TZqSurvey4::GetProgramVersion();
    const ProgramVersionSource previous =
        SetProgramVersionSource([]() -> std::string { throw Exception("no version resource"); });
    EXPECT_EQ(TZqSurvey4::GetProgramVersion(), "Version not available");
    // Restores the previous source so that later tests see the real version again.
    SetProgramVersionSource(previous);
}

TEST_F(SurveyTest, LoadFailuresKeepTheDocument)
{
    TempDir dir;
    WriteFileBytes(dir.file("bad.zqx"), "<zqsurvey><unclosed></zqsurvey>");
    // The data starts like a compressed file but is followed by bytes that are no deflate stream,
    // so the inflate step itself fails.
    WriteFileBytes(dir.file("bad.zxr"), "\x78\xDA garbage that is no deflate stream");
    // Well-formed, but no questionnaire: it must not open as an empty one.
    WriteFileBytes(dir.file("page.zqx"), "<html><head><title>t</title></head><body/></html>");
    m_survey->SetLanguageString(spTitle, "kept");
    // The four failures are a missing file, malformed XML, a corrupt compressed file and
    // well-formed XML that is not a survey.
    for (const std::string name : {"missing.zqx", "bad.zqx", "bad.zxr", "page.zqx"}) {
        try {
            m_survey->LoadFromFile(dir.file(name));
            ADD_FAILURE() << name << " loaded";
        } catch (const Exception &e) {
            // Each failure raises an Exception whose message starts with "Failed to load " and the
            // full path.
            EXPECT_EQ(std::string(e.what()).rfind("Failed to load " + dir.file(name), 0), 0u) << e.what();
        }
        // The title set before the attempts survives, which shows a failed load leaves the current
        // document in place.
        EXPECT_EQ(m_survey->GetLanguageString(spTitle), "kept");
    }
}

TEST_F(SurveyTest, AdvancedSettings)
{
    // Settings are key=value lines split on \r\n, \n or \r, and keys compare without regard to
    // case. The first match wins: "2" and not "3". An empty value or a longer key such as
    // "skipsurveyadvertX" gives back the default "0".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"skipsurveyadvert=1", "1"},
        {"OTHER=5\r\nSKIPSURVEYADVERT=1\r\n", "1"},
        {"a=b\nSkipSurveyAdvert=2\rskipsurveyadvert=3", "2"},
        {"skipsurveyadvert=", "0"},
        {"", "0"},
        {"skipsurveyadvertX=1", "0"},
    };
    for (const auto &[settings, expected] : cases) {
        m_survey->SetString(spAdvancedSettings, settings);
        EXPECT_EQ(m_survey->GetAdvancedSetting("SKIPSURVEYADVERT", "0"), expected) << settings;
    }
}

TEST_F(SurveyTest, LanguageCharset)
{
    TZqXMLStrings *languages = m_survey->LanguageList();
    // Lookup is by the id before "=". "JPN" finds "jpn", so ids match without regard to case.
    languages->Add("jpn=Japanese[enc=shift_jis]");
    languages->Add("uni=Unicode[enc=utf-8]");
    languages->Add("plain=Plain");
    languages->Add("tail=Tail[enc=koi8-r] ");
    languages->Add("open=Open[enc=euc-kr");
    languages->Add("empty=Empty[enc=]");
    // The charset is "iso-8859-1" when the entry has no [enc=...], an empty one, or no entry at
    // all. Trailing text after "]" is ignored, and a missing "]" still reads to the end.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"eng", "iso-8859-1"}, {"JPN", "shift_jis"}, {"uni", "utf-8"}, {"plain", "iso-8859-1"},
        {"missing", "iso-8859-1"}, {"tail", "koi8-r"}, {"open", "euc-kr"}, {"empty", "iso-8859-1"},
    };
    for (const auto &[id, charset] : cases)
        EXPECT_EQ(m_survey->GetLanguageCharset(id), charset) << id;
}

TEST_F(SurveyTest, ReplacingTheXmlRereadsLanguagesAndDropsQuestions)
{
    Add(qsText);
    // The new XML holds two languages and one question, and the earlier text question is not in
    // it.
    m_survey->SetXML(u"<zqsurvey><language_list><language>fra=Fran\u00e7ais[enc=utf-8]</language>"
                     u"<language>eng=English</language></language_list>"
                     u"<question_items last_id=\"4\"><question id=\"3\" style=\"qsDate\"/></question_items>"
                     u"</zqsurvey>");
    // The first entry of the new language_list becomes the current language, replacing "eng".
    EXPECT_EQ(m_survey->GetLanguage(), "fra");
    EXPECT_EQ(m_survey->GetLanguageCharset("fra"), "utf-8");
    ASSERT_EQ(Questions()->GetCount(), 1);
    // The question list is rebuilt from question_items and keeps the stored id 3 instead of
    // renumbering from 0.
    EXPECT_EQ(Questions()->GetQuestion(0)->GetID(), 3);
    EXPECT_EQ(Questions()->GetQuestion(0)->GetStyle(), qsDate);
}

std::string dispid(TZqQuestion4 *q)
{
    if (!q->GetNode().SelectSingleNode("@dispid"))
        return "<none>";
    return q->GetNode().GetAttribute("dispid");
}

TEST_F(SurveyTest, DisplayNumbersSkipUnnumberedQuestions)
{
    TZqQuestion4 *single = Add(qsSingleSelect);
    TZqQuestion4 *header = Add(qsHtmlHeader);
    TZqQuestion4 *disabled = Add(qsSingleSelect);
    disabled->SetBoolean(qpDisabled, true);
    TZqQuestion4 *text = Add(qsText);
    TZqQuestion4 *hidden = Add(qsHidden);
    TZqQuestion4 *pageBreak = Add(qsPageBreak);
    TZqQuestion4 *block = Add(qsDataBlock);
    TZqQuestion4 *field1 = AddQuestion(block->GetSubQuestions(), qsText);
    TZqQuestion4 *field2 = AddQuestion(block->GetSubQuestions(), qsHidden);
    TZqQuestion4 *field3 = AddQuestion(block->GetSubQuestions(), qsDate);
    TZqQuestion4 *underDisabled = AddQuestion(disabled->GetSubQuestions(), qsText);
    m_survey->SetModified(false);

    // Each numbered question gets a number: single select 1, text 2, data block 3. Headers,
    // disabled questions, hidden questions and page breaks get an empty dispid.
    m_survey->AssignDisplayIDs();

    const std::vector<std::pair<TZqQuestion4 *, std::string>> expected = {
        {single, "1"}, {header, ""}, {disabled, ""}, {text, "2"}, {hidden, ""}, {pageBreak, ""},
        {block, "3"}, {field1, "1"}, {field2, ""}, {field3, "2"}, {underDisabled, "<none>"},
    };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(dispid(expected[i].first), expected[i].second) << i;
    // SetModified(false) came before the pass, so this shows that assigning numbers does not mark
    // the document modified.
    EXPECT_FALSE(m_survey->Modified());
}

struct PageCase {
    // pages gives the expected pagenum of each question in order, and total gives the expected
    // totalpages.
    std::string layout; // one letter per question: q question, b page break, d disabled page break
    std::vector<std::string> pages;
    std::string total;
};

TEST_F(SurveyTest, PageNumbers)
{
    const std::vector<PageCase> cases = {
        {"qbqbq", {"1", "1", "2", "2", "3"}, "3"},
        {"qq", {"1", "1"}, "1"},
        {"", {}, "1"},
        {"qdq", {"1", "1", "1"}, "1"},
        {"qbqdqb", {"1", "1", "2", "2", "2", "2"}, "3"},
    };
    for (const PageCase &c : cases) {
        // The survey is cleared for each case, so ids and pages start again.
        Questions()->Clear();
        for (char kind : c.layout) {
            TZqQuestion4 *q = Add(kind == 'q' ? qsText : qsPageBreak);
            // Only the 'd' entries are disabled; 'q' and 'b' entries stay enabled.
            q->SetBoolean(qpDisabled, kind == 'd');
        }
        m_survey->AssignPageNumbers();
        for (size_t i = 0; i < c.pages.size(); ++i)
            EXPECT_EQ(GetXMLValue(Questions()->GetQuestion(int(i))->GetNode(), "@pagenum", ""), c.pages[i])
                << c.layout << " #" << i;
        EXPECT_EQ(GetXMLValue(m_survey->GetNode(), "@totalpages", ""), c.total) << c.layout;
    }
}

TEST_F(SurveyTest, ResetResultCounts)
{
    TZqQuestion4 *choice = Add(qsSingleSelect);
    AddResponse(choice, "a")->SetInteger(rpCount, 4);
    choice->SetInteger(qpOtherCount, 2);
    TZqQuestion4 *container = Add(qsContainer);
    TZqQuestion4 *matrix = AddQuestion(container->GetSubQuestions(), qsMatrix);
    matrix->SetInteger(qpOtherCount, 7);
    TZqQuestion4 *row = AddQuestion(matrix->GetSubQuestions(), qsSingleSelect);
    AddResponse(row, "r")->SetInteger(rpCount, 9);
    m_survey->SetInteger(spTotalResponseCount, 13);
    m_survey->SetDateTime(spLastResponseDate, PinnedNow());
    m_survey->SetDateTime(spResponseDownloadDate, PinnedNow());

    // With false, every response count is zeroed at any depth, including the row inside the matrix
    // inside the container, along with the total. The stored dates are left alone.
    m_survey->ResetResultCounts(false);
    EXPECT_EQ(choice->GetResponses()->GetResponse(0)->GetInteger(rpCount), 0);
    EXPECT_EQ(row->GetResponses()->GetResponse(0)->GetInteger(rpCount), 0);
    EXPECT_EQ(choice->GetInteger(qpOtherCount), 0);
    EXPECT_EQ(matrix->GetInteger(qpOtherCount), 7); // only top-level other counts are reset
    EXPECT_EQ(m_survey->GetInteger(spTotalResponseCount), 0);
    // The last response date keeps the value stored from PinnedNow().
    EXPECT_EQ(m_survey->GetString(spLastResponseDate), "20240305140709");

    // With true, both stored dates are reset too and then read as "0".
    m_survey->ResetResultCounts(true);
    EXPECT_EQ(m_survey->GetString(spLastResponseDate), "0");
    EXPECT_EQ(m_survey->GetString(spResponseDownloadDate), "0");
}

} // namespace
