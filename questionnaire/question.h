#pragma once
// Questions, responses and report settings of a questionnaire, their lists, and the
// enumerations the document stores by identifier.

#include <memory>
#include <string>

#include "foundation/enum_ids.h"
#include "foundation/xml_object.h"
#include "foundation/xml_object_list.h"

class TZqSurvey4;
class TZqQuestionList4;
class TZqResponseList4;

// Every switch over the style names each one (no default), so that a new style makes the compiler
// list every place that must handle it. Styles are numbered from 0 without gaps, as the files'
// identifiers are (question.cpp); the fixed type keeps any number a valid value to test.
enum TZqQStyle : int {
    qsSingleSelect,
    qsMultipleSelect,
    qsText,
    qsDate,
    qsNumeric,
    qsHidden,
    qsHtmlHeader,
    qsMatrix,
    qsDataBlock,
    qsRankOrder,
    qsPageBreak,
    qsContainer,
};

enum TZqQLayout { qlVertical, qlHorizontal, qlPullDown };

enum TZqMatrixType { mtSingleSelect, mtMultipleSelect };

enum TZqDateRelationship {
    drtAnyDate,
    drtOnOrBeforeDate1,
    drtOnOrAfterDate1,
    drtBetweenDate1AndDate2,
    drtOutsideDate1AndDate2,
};

enum TZqChartType {
    ctBar,
    ctHorizontalBar,
    ctPie,
    ctArea,
    ctLine,
    ctScatter,
    ctStringGrid,
    ctDBGrid,
    ctMemoGrid,
    ctCrossTabBar,
    ctCrossTabHorizontalBar,
    ctUndefined,
};

enum TZqDateInterval { diDay, diWeek, diMonth, diQuarter, diYear };

enum TZqChartBackgroundStyle { cbsSolid, cbsGradient };

// False for the one style that shows text and asks nothing (an HTML header): it is neither counted
// as a question nor exported.
bool CountsAsQuestion(TZqQStyle style);

// Identifier tables of the enumerations; the identifiers are part of the file format.
const TTypeInfo &QStyleTypeInfo();
const TTypeInfo &QLayoutTypeInfo();
const TTypeInfo &MatrixTypeTypeInfo();
const TTypeInfo &DateRelationshipTypeInfo();
const TTypeInfo &ChartTypeTypeInfo();
const TTypeInfo &DateIntervalTypeInfo();
const TTypeInfo &ChartBackgroundStyleTypeInfo();

// Property indexes of a question (GetString(qpExportText) and so on).
enum TZqQuestionProperty {
    qpHtmlText = 100, // language text
    qpAnalysisText = 101,
    qpExportText = 102,
    qpAnswerRequired = 103,
    qpIncludeOther = 104,
    qpOtherCount = 105,
    qpOtherLength = 106,
    qpIncludeComment = 107,
    qpCommentLength = 108,
    qpMinValue = 109,
    qpMaxValue = 110,
    qpDataName = 111,
    qpDataValue = 112,
    qpLength = 113,
    qpInputMask = 114,
    qpEnableSum = 115,
    qpSumAmount = 116,
    qpDate1 = 117,
    qpDate2 = 118,
    qpExportField = 119,
    qpIncludeInReport = 120,
    qpColumnColor1 = 122,
    qpColumnColor2 = 123,
    qpColumnColor3 = 124,
    qpMultiselectCountRequired = 125,
    qpMultiselectCountStyle = 126,
    qpColumnCount = 127,
    qpSuppressSubnumbers = 130,
    qpRandomResponses = 131,
    qpDisabled = 135,
    qpExportOtherValue = 136,
    qpMatrixColorAppliesTo = 137,
};

// Property indexes of a response.
enum TZqResponseProperty {
    rpHtmlText = 101, // language text
    rpAnalysisText = 102,
    rpCount = 103,
    rpCode = 104,
};

// Property indexes of a report element that new questions fill in.
enum TZqReportElementProperty {
    repLegendStyle = 102,
    repDisplayMarks = 103,
    repMarksStyle = 104,
    repSortResponsesBy = 105,
    repGradientToColor = 109,
    repGradientFromColor = 110,
    repSolidColor = 111,
    repDisplayLegend = 113,
    repCompareQuestionId = 114,
    repThreedEffects = 115,
    repNumberStepValue = 116,
    repCompareSubId = 117,
    repCrosstabNumberStepValue = 118,
};

// One question; matrices, data blocks and containers hold further questions as sub-questions.
// Child lists are made on first use and dropped whenever the element is replaced.
class TZqQuestion4 : public TZqXMLObject {
public:
    TZqQuestion4();
    ~TZqQuestion4() override;

    // A free-standing question with the defaults of a new question, to be added to a list.
    static std::unique_ptr<TZqQuestion4> CreateNew();

    std::string GetPropertyPath(int index) const override;

    // Sub-questions (rows, fields, members); creates the empty container element when missing.
    TZqQuestionList4 *GetSubQuestions();
    // Responses (choices, matrix columns, ranked items); creates the container when missing.
    TZqResponseList4 *GetResponses();
    // Frees both child lists; they are made again on next use.
    void FreeChildLists();

    // Enumerations; text the table does not know reads as the property's default.
    TZqQStyle GetStyle() const;
    void SetStyle(TZqQStyle style);
    TZqQLayout GetLayout() const;
    void SetLayout(TZqQLayout layout);
    TZqMatrixType GetMatrixType() const;
    TZqDateRelationship GetDateRelationship() const;
    void SetDateRelationship(TZqDateRelationship value);

    // Label for reports: data_name for hidden questions, else analysis_text, else the HTML
    // text without tags.
    std::string GetAnalysisText() const;
    // Label for exports: data_name for hidden questions, else export_text, analysis_text, or the
    // HTML text without tags.
    std::string GetExportText() const;
    // exportothervalue, or "Other".
    std::string GetOtherExportName() const;
    // Column titles of the answers export, each quoted by QuoteCSVField and followed by
    // Separator; empty when export_field is not set.
    std::string BuildExportHeader(bool quote, const std::string &separator,
                                  const std::string &commaReplacement);

private:
    std::unique_ptr<TZqQuestionList4> m_subQuestions;
    std::unique_ptr<TZqResponseList4> m_responses;
};

// One answer choice.
class TZqResponse4 : public TZqXMLObject {
public:
    // A free-standing response (language "eng"), to be added to a list.
    static std::unique_ptr<TZqResponse4> CreateNew();

    std::string GetPropertyPath(int index) const override;

    // analysis_text, else the HTML text without tags.
    std::string GetAnalysisText() const;
    // code, else analysis_text, else the HTML text without tags.
    std::string GetExportText() const;
};

// Chart and report settings carried by every new question as its report_element child.
class TZqReportElement4 : public TZqXMLObject {
public:
    static std::unique_ptr<TZqReportElement4> CreateNew();

    std::string GetPropertyPath(int index) const override;

    void SetChartType(TZqChartType value);
    void SetChartBackgroundStyle(TZqChartBackgroundStyle value);
    void SetDateInterval(TZqDateInterval value);
    void SetCrosstabDateInterval(TZqDateInterval value);
};

// Questions of a document or of a parent question. Every change (and freeing the list) empties
// the owning document's field cache, which may point at the questions.
class TZqQuestionList4 : public TZqXMLObjectList {
public:
    TZqQuestionList4(TZqXMLObject *owner, const XmlNode &container);
    ~TZqQuestionList4() override;

    // Raises EListError for an index out of range.
    TZqQuestion4 *GetQuestion(int index) const;
    // Null when no question has that id.
    TZqQuestion4 *FindByID(int id) const;

    // The list operations, each followed by emptying the document's field cache.
    int Add(const TZqXMLObject &prototype);
    void Insert(int index, const TZqXMLObject &prototype);
    void Delete(int index);
    void Move(int curIndex, int newIndex);
    void Clear();
    void Reload();

private:
    void InvalidateFieldCache();
};

class TZqResponseList4 : public TZqXMLObjectList {
public:
    TZqResponseList4(TZqXMLObject *owner, const XmlNode &container);

    // Raises EListError for an index out of range.
    TZqResponse4 *GetResponse(int index) const;
    // Null when no response has that id.
    TZqResponse4 *FindByID(int id) const;
};

// The document a question belongs to, through its owners; raises Exception
// "Question not included in a survey" when there is none.
TZqSurvey4 *GetOwnerSurvey(const TZqXMLObject &question);
// The nearest owner that is a question; null for a top-level question.
TZqQuestion4 *GetParentQuestion(const TZqXMLObject &question);
