#pragma once
// The questionnaire document: root element "zqsurvey", its settings by property index, its
// questions, languages, allowed addresses, answer counters and the cache of resolved answer
// field names.

#include <memory>
#include <string>

#include "foundation/hash_list.h"
#include "foundation/xml_dom.h"
#include "foundation/xml_object.h"
#include "foundation/xml_object_list.h"
#include "questionnaire/answer_fields.h"
#include "questionnaire/question.h"

// Property indexes of the document that the program reads or writes. Every index from 101 to
// 210 has a path (GetPropertyPath); these are the ones with a meaning to the program.
enum TZqSurveyProperty {
    spGuid = 101,
    spCurrentVersion = 102,
    spCreationVersion = 103,
    spPublishedDate = 104,
    spResponseDownloadDate = 105,
    spLastResponseDate = 106,
    spIsReadonly = 118,
    spSubAccountId = 119,
    spOneResponsePerEmail = 122,
    spOneResponsePerIp = 123,
    spOneResponsePerCookie = 124,
    spOneResponsePerUniqueId = 125,
    spLimitIpAccess = 126,
    spUserId = 127,
    spUserPassword = 128,
    spReportTemplateFilename = 129,
    spBaseFontTag = 130,
    spSuppressQuestionNumbers = 131,
    spBoldQuestions = 132,
    spInsertSelectOneText = 133,
    spPreviewAddress = 134,
    spSurveyUrl = 135,
    spTotalResponseCount = 136,
    spHtmlFilename = 138,
    spServerUrl = 139,
    spAdvancedSettings = 141,
    spTitle = 142,             // language text
    spOpeningText = 143,       // language text
    spClosingText = 144,       // language text
    spDisplayTemplateFilename = 146, // language text
    spDisplayTemplate = 147,   // language text
    spIfOther = 148,
    spOtherSpecify = 149,
    spOther = 150,
    spComments = 151,
    spGotoNext = 152,
    spMustFormatAs = 154,
    spEnterDate = 155,
    spEnterEmail = 156,
    spSubmitSurvey = 157,
    spSelectOne = 158,
    spValidationDateForm = 159,
    spValidationUseFormat = 160,
    spValidationSelectOne = 161,
    spValidationSelectX = 162,
    spValidationExactly = 163,
    spValidationAtMost = 164,
    spValidationAtLeast = 165,
    spValidationEnterAValue = 166,
    spValidationDateAfter = 167,
    spValidationRange = 168,
    spValidationDateBefore = 169,
    spValidationSumAmount = 170,
    spLandingPageText = 171,
    spValidationDuplicateRanks = 172,
    spPreviousPage = 173,
    spDisablePersistance = 174,
    spIncludeProgressBar = 175,
    spProgressBarHtml = 176,
    spTransInstructions = 178,
    spTransResume = 179,
    spTransResumeFirst = 180,
    spTransDelete = 181,
    spChContent = 186,
    spChRequired = 187,
    spChValidation = 188,
    spChRankOrder = 189,
    spDisplayTemplateLogo = 206,      // language text
    spDisplayTemplateLogoAlign = 207, // language text
};

class TZqSurvey4 : public TZqXMLObject {
public:
    TZqSurvey4();
    ~TZqSurvey4() override;

    // A new document with every default set (and so Modified).
    static std::unique_ptr<TZqSurvey4> CreateNew();

    std::string GetPropertyPath(int index) const override;

    // Top-level questions (made on first use, then kept until the element is replaced).
    TZqQuestionList4 *GetQuestions();
    // Allowed remote addresses (made on first use).
    TZqXMLStrings *GetIPAddressList();
    // Languages as "id=Name[enc=charset]" entries; the first one's id is the current language.
    TZqXMLStrings *LanguageList() const { return m_languageList.get(); }
    // Counters of the last answers import.
    TZqAddResults4 &AddResults() { return m_addResults; }

    // Drops the lists made over the old element and the field cache; remakes the language list.
    void RebuildLists();

    // The root's "version" attribute.
    void SetVersion(const std::string &version);
    // "<program file>_<FileVersion>", or "Version not available".
    static std::string GetProgramVersion();

    // Reads a plain or compressed document. Compressed files are told by the ".zxr" extension
    // (any letter case) or by their content (a zlib header). Raises "Failed to load ...".
    void LoadFromFile(const std::string &fileName);
    // Stamps current_version and saves; compressed when is_readonly is set. Raises
    // "Failed to save ...".
    void SaveToFile(const std::string &fileName);

    // Value of the first "name=value" line of advanced_settings whose name matches ignoring case;
    // Default when it is missing or empty. Never throws.
    std::string GetAdvancedSetting(const std::string &name, const std::string &defaultValue) const;
    // Charset of a language's entry ("[enc=...]"); "iso-8859-1" when none is given.
    std::string GetLanguageCharset(const std::string &languageId) const;
    // Name of a language's entry without its "[enc=...]" ("English"); "" when there is none.
    std::string GetLanguageName(const std::string &languageId) const;
    // The text a new document gets for a language item (messages, captions, labels); "" for
    // items without one.
    static std::string DefaultLanguageString(int index);
    // The language item, or its default when the document has none: older and hand-made
    // documents lack some of the messages, and a blank one would show as a bare number.
    std::string GetLanguageStringOrDefault(int index) const;
    // Zeroes every response count, the top-level other counts and total_response_count; with
    // dates also the download and last-answer dates.
    void ResetResultCounts(bool withDates);
    // Writes display numbers ("dispid") per level, skipping hidden, HTML-header, page-break and
    // disabled questions.
    void AssignDisplayIDs();
    // Writes "pagenum" on each top-level question and "totalpages" on the root; only enabled
    // page breaks end a page.
    void AssignPageNumbers();

    // Resolves an answer field name to its question. With UseCache, a name resolved before is
    // answered from the cache; without, the cache is emptied first. Data-block names resolve to
    // the field, container names to the member (or the container when the member is missing).
    bool FindQuestionByField(const std::string &name, bool useCache, int &questionId, int &subId1,
                             int &subId2, TZqQuestion4 *&question);
    // The cache record of a name; null when the name was not resolved since the last clear.
    const TZqQuestionCache *FindCachedField(const std::string &name) const;
    // Disposes every cache record.
    void ClearFieldCache();
    // Number of records in the cache.
    int FieldCacheCount() const;

    // True when the address is one of the allowed addresses, or starts with an allowed prefix
    // that ends at a "." or ":" (so "10.1." and "10.1" allow 10.1.2.3, but "1.2.3.4" does not
    // allow 11.2.3.45). False for an empty list.
    bool IsIPAddressAllowed(const std::string &address);

    // Content tests; when chcontent is set they answer with the stored chrequired,
    // chvalidation and chrankorder instead of looking at the questions.
    bool HasRequiredAnswers();
    bool HasValidationChecks();
    bool HasRankOrder();

    // Replaces every "<!--zqbr{id}-->" marker in Text by the earlier answer to field "zqb{id}"
    // in Results (root "r", one "v" per answer with the field name in "n"), converted to the
    // code page and HTML-escaped (or form-encoded with UrlEncode). A marker without an answer
    // stays. Raises Exception "ProcessResultDataPiping failed: <reason>".
    void ProcessResultDataPiping(std::string &text, int codePage, const XmlDocumentPtr &results,
                                 bool urlEncode);

private:
    std::unique_ptr<TZqXMLStrings> m_ipAddressList;
    std::unique_ptr<TZqQuestionList4> m_questionList;
    std::unique_ptr<TZqXMLStrings> m_languageList;
    TZqAddResults4 m_addResults;
    std::unique_ptr<THashList> m_fieldCache;
};
