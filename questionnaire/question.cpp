/*
 * Maps questions, responses and report elements onto their XML nodes, with typed access to their
 * properties. Each class turns a property index into an element path through a table offset from
 * its first index, and reads and writes enumerations by identifier through shared type
 * information, falling back to a default for unknown text. A question creates its sub-question and
 * response lists lazily and drops them whenever its node changes. The question list clears the
 * owning survey's field cache around every change to its items, since cache entries point at
 * questions it owns. Free functions walk the owner chain up to the enclosing question or survey.
 */
#include "questionnaire/question.h"

#include "foundation/text_utils.h"
#include "questionnaire/answer_fields.h"
#include "questionnaire/survey.h"

namespace {

const char *const kQuestionTemplate =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<question id=\"\">\t<language_items /></question>";
const char *const kResponseTemplate =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<response id=\"\">\t<language_items /></response>";
const char *const kReportElementTemplate =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<report_element />";

// Type information for an enumeration stored by identifier: identifier n names ordinal n.
TTypeInfo enumInfo(const char *name, std::vector<std::string> identifiers)
{
    TTypeInfo info;
    info.Kind = tkEnumeration;
    info.Name = name;
    info.Identifiers = std::move(identifiers);
    return info;
}

// Path of a property from a table that starts at index First; "" outside it or for a gap.
template <size_t N>
std::string pathFromTable(const char *const (&table)[N], int first, int index)
{
    // Example: the question table starts at 100, so index 100 gives "html_text" and 121 gives "",
    // the gap in its table.
    if (index < first || index >= first + static_cast<int>(N))
        return "";
    return table[index - first];
}

// Reads an enumeration stored by identifier; text naming no value gives Default, so no caller
// ever sees -1.
template <class E>
E readEnum(const TZqXMLObject &obj, const TTypeInfo &info, const std::string &path, E defaultValue)
{
    // StringToOrdDef returns the default for unknown text, so a file with a misspelled or newer
    // value still loads.
    return static_cast<E>(StringToOrdDef(info, obj.GetValue(path, true), defaultValue));
}

void writeEnum(TZqXMLObject &obj, const TTypeInfo &info, const std::string &path, int value)
{
    obj.SetValue(path, OrdToString(info, value), true, true);
}

TZqXMLObject *asXMLObject(TZqXMLObjectHelper *helper)
{
    // Null for an owner that is not an XML object, which ends the owner walks below.
    return dynamic_cast<TZqXMLObject *>(helper);
}

} // namespace

namespace {

// How a file spells each style; null past the last one.
const char *QStyleIdentifier(TZqQStyle style)
{
    // The position in the type information is the ordinal, so these cases must follow the
    // enumeration's numbering.
    switch (style) {
    case qsSingleSelect: return "qsSingleSelect";
    case qsMultipleSelect: return "qsMultipleSelect";
    case qsText: return "qsText";
    case qsDate: return "qsDate";
    case qsNumeric: return "qsNumeric";
    case qsHidden: return "qsHidden";
    case qsHtmlHeader: return "qsHtmlHeader";
    case qsMatrix: return "qsMatrix";
    case qsDataBlock: return "qsDataBlock";
    case qsRankOrder: return "qsRankOrder";
    case qsPageBreak: return "qsPageBreak";
    case qsContainer: return "qsContainer";
    }
    return nullptr;
}

} // namespace

bool CountsAsQuestion(TZqQStyle style)
{
    switch (style) {
    // Only HTML headers are not counted as questions; page breaks and containers are.
    case qsHtmlHeader: return false;
    case qsSingleSelect:
    case qsMultipleSelect:
    case qsText:
    case qsDate:
    case qsNumeric:
    case qsHidden:
    case qsMatrix:
    case qsDataBlock:
    case qsRankOrder:
    case qsPageBreak:
    case qsContainer: return true;
    }
    return true;  // not reached: a question has one of the styles above
}

const TTypeInfo &QStyleTypeInfo()
{
    static const TTypeInfo info = [] {
        std::vector<std::string> identifiers;
        // Collects identifiers for ordinals 0, 1, 2, … until the first one with no name, so the
        // list ends after qsContainer.
        for (int style = 0; const char *identifier = QStyleIdentifier(static_cast<TZqQStyle>(style)); ++style)
            identifiers.push_back(identifier);
        return enumInfo("TZqQStyle", std::move(identifiers));
    }();
    return info;
}

const TTypeInfo &QLayoutTypeInfo()
{
    static const TTypeInfo info = enumInfo("TZqQLayout", {"qlVertical", "qlHorizontal", "qlPullDown"});
    return info;
}

const TTypeInfo &MatrixTypeTypeInfo()
{
    static const TTypeInfo info = enumInfo("TZqMatrixType", {"mtSingleSelect", "mtMultipleSelect"});
    return info;
}

const TTypeInfo &DateRelationshipTypeInfo()
{
    static const TTypeInfo info =
        enumInfo("TZqDateRelationship", {"drtAnyDate", "drtOnOrBeforeDate1", "drtOnOrAfterDate1",
                                         "drtBetweenDate1AndDate2", "drtOutsideDate1AndDate2"});
    return info;
}

const TTypeInfo &ChartTypeTypeInfo()
{
    static const TTypeInfo info = enumInfo(
        "TZqChartType", {"ctBar", "ctHorizontalBar", "ctPie", "ctArea", "ctLine", "ctScatter", "ctStringGrid",
                         "ctDBGrid", "ctMemoGrid", "ctCrossTabBar", "ctCrossTabHorizontalBar", "ctUndefined"});
    return info;
}

const TTypeInfo &DateIntervalTypeInfo()
{
    static const TTypeInfo info =
        enumInfo("TZqDateInterval", {"diDay", "diWeek", "diMonth", "diQuarter", "diYear"});
    return info;
}

const TTypeInfo &ChartBackgroundStyleTypeInfo()
{
    static const TTypeInfo info = enumInfo("TZqChartBackgroundStyle", {"cbsSolid", "cbsGradient"});
    return info;
}

// ---- TZqQuestion4 ----

TZqQuestion4::TZqQuestion4()
{
    // A replaced node invalidates both child lists; the next GetSubQuestions or GetResponses
    // builds them again over the new node.
    OnNodeChanged = [this] { FreeChildLists(); };
}

TZqQuestion4::~TZqQuestion4()
{
    FreeChildLists();
}

std::unique_ptr<TZqQuestion4> TZqQuestion4::CreateNew()
{
    // The template has an empty id and an empty language_items element; every default below is
    // written into the new node.
    auto q = TZqXMLObject::CreateFromXML<TZqQuestion4>(nullptr, kQuestionTemplate);
    q->SetStyle(qsSingleSelect);
    q->SetLayout(qlVertical);
    q->SetDateRelationship(drtAnyDate);
    q->SetLanguage("eng");
    q->SetInteger(qpColumnCount, 1);
    q->SetColor(qpColumnColor1, 0xC0C0C0);
    q->SetColor(qpColumnColor2, 0x808080);
    q->SetColor(qpColumnColor3, 0xC0C0C0);
    q->SetString(qpMatrixColorAppliesTo, "catColumns");
    q->SetBoolean(qpSuppressSubnumbers, true);
    q->SetInteger(qpSumAmount, 100);
    q->SetBoolean(qpExportField, false);
    q->SetBoolean(qpIncludeInReport, true);
    q->SetInteger(qpMultiselectCountStyle, 0);
    q->SetBoolean(qpRandomResponses, false);

    const XmlNode node = q->GetNode();
    // The template has no report_element, so one is added first and then replaced by a new report
    // element's node carrying its chart defaults.
    XmlNode old = node.SelectSingleNode("report_element");
    if (!old)
        old = ZqAddXMLNode(node, "report_element", "");
    const auto report = TZqReportElement4::CreateNew();
    node.ReplaceChild(report->GetNode(), old);
    return q;
}

std::string TZqQuestion4::GetPropertyPath(int index) const
{
    static const char *const paths[] = {
        "html_text", "analysis_text", "export_text", "answer_required", "include_other", "other_count",
        "other_length", "include_comment", "comment_length", "min_value", "max_value", "data_name",
        "data_value", "length", "input_mask", "enable_sum", "sum_amount", "date1", "date2", "export_field",
        "include_in_report", "", "column_color1", "column_color2", "column_color3",
        "multiselect_count_required", "multiselect_count_style", "column_count", "prefield_text",
        "postfield_text", "suppress_subnumbers", "random_responses", "jump_logic_type",
        "jump_logic_destination", "jump_logic_operator", "disabled", "exportothervalue",
        "matrix_color_applies_to", "user_analysis"};
    // Question indexes start at 100.
    return pathFromTable(paths, 100, index);
}

TZqQuestionList4 *TZqQuestion4::GetSubQuestions()
{
    if (!m_subQuestions) {
        // Built on first use over the question_items container and kept until FreeChildLists.
        m_subQuestions = std::make_unique<TZqQuestionList4>(this, ListContainer(GetNode(), "question_items"));
    }
    return m_subQuestions.get();
}

TZqResponseList4 *TZqQuestion4::GetResponses()
{
    if (!m_responses) {
        m_responses = std::make_unique<TZqResponseList4>(this, ListContainer(GetNode(), "response_items"));
    }
    return m_responses.get();
}

void TZqQuestion4::FreeChildLists()
{
    m_subQuestions.reset();
    m_responses.reset();
}

TZqQStyle TZqQuestion4::GetStyle() const
{
    return readEnum(*this, QStyleTypeInfo(), "@style", qsSingleSelect);
}

void TZqQuestion4::SetStyle(TZqQStyle style)
{
    writeEnum(*this, QStyleTypeInfo(), "@style", style);
}

TZqQLayout TZqQuestion4::GetLayout() const
{
    return readEnum(*this, QLayoutTypeInfo(), "layout[1]", qlVertical);
}

void TZqQuestion4::SetLayout(TZqQLayout layout)
{
    writeEnum(*this, QLayoutTypeInfo(), "layout[1]", layout);
}

TZqMatrixType TZqQuestion4::GetMatrixType() const
{
    return readEnum(*this, MatrixTypeTypeInfo(), "matrix_type[1]", mtSingleSelect);
}

TZqDateRelationship TZqQuestion4::GetDateRelationship() const
{
    return readEnum(*this, DateRelationshipTypeInfo(), "date_relationship[1]", drtAnyDate);
}

void TZqQuestion4::SetDateRelationship(TZqDateRelationship value)
{
    writeEnum(*this, DateRelationshipTypeInfo(), "date_relationship[1]", value);
}

std::string TZqQuestion4::GetAnalysisText() const
{
    // A hidden question has no text shown to the answerer, so its data name serves as its analysis
    // and export text.
    if (GetStyle() == qsHidden)
        return GetString(qpDataName);
    std::string text = GetString(qpAnalysisText);
    if (text.empty())
        text = HtmlToPlainText(GetLanguageString(qpHtmlText));
    return text;
}

std::string TZqQuestion4::GetExportText() const
{
    if (GetStyle() == qsHidden)
        return GetString(qpDataName);
    std::string text = GetString(qpExportText);
    // Falls back from export_text to analysis_text and then to the plain-text form of the
    // language's HTML text.
    if (text.empty())
        text = GetString(qpAnalysisText);
    if (text.empty())
        text = HtmlToPlainText(GetLanguageString(qpHtmlText));
    return text;
}

std::string TZqQuestion4::GetOtherExportName() const
{
    const std::string name = GetString(qpExportOtherValue);
    return name.empty() ? "Other" : name;
}

std::string TZqQuestion4::BuildExportHeader(bool quote, const std::string &separator,
                                            const std::string &commaReplacement)
{
    std::string result;
    // A question not marked for export adds nothing to the header.
    if (!GetBoolean(qpExportField))
        return result;
    for (const TZqAnswerColumn &column : GetAnswerColumns(*this, coExport))
        result += QuoteCSVField(column.Title, quote, commaReplacement) + separator;
    return result;
}

// ---- TZqResponse4 ----

std::unique_ptr<TZqResponse4> TZqResponse4::CreateNew()
{
    auto r = TZqXMLObject::CreateFromXML<TZqResponse4>(nullptr, kResponseTemplate);
    r->SetLanguage("eng");
    return r;
}

std::string TZqResponse4::GetPropertyPath(int index) const
{
    static const char *const paths[] = {"html_text", "analysis_text", "count", "code",
                                        "page_break_expression", "page_break_description",
                                        "chart_color", "override_chart_color", "score"};
    // Response indexes start at 101, not 100.
    return pathFromTable(paths, 101, index);
}

std::string TZqResponse4::GetAnalysisText() const
{
    std::string text = GetString(rpAnalysisText);
    if (text.empty())
        text = HtmlToPlainText(GetLanguageString(rpHtmlText));
    return text;
}

std::string TZqResponse4::GetExportText() const
{
    // The response code, when set, is what the export shows; without it, the analysis text is
    // used.
    std::string text = GetString(rpCode);
    if (text.empty())
        text = GetAnalysisText();
    return text;
}

// ---- TZqReportElement4 ----

std::unique_ptr<TZqReportElement4> TZqReportElement4::CreateNew()
{
    auto e = TZqXMLObject::CreateFromXML<TZqReportElement4>(nullptr, kReportElementTemplate);
    e->SetLanguage("eng");
    e->SetChartType(ctUndefined);
    e->SetBoolean(repThreedEffects, true);
    e->SetBoolean(repDisplayLegend, true);
    e->SetBoolean(repDisplayMarks, true);
    e->SetInteger(repLegendStyle, 1);
    e->SetInteger(repMarksStyle, 1);
    e->SetChartBackgroundStyle(cbsSolid);
    // Colours are 0x00BBGGRR: red A4, green C7, blue FF.
    e->SetColor(repGradientToColor, 0xFFC7A4);
    e->SetColor(repGradientFromColor, 0xFFFFFF);
    e->SetColor(repSolidColor, 0xFFFFFF);
    e->SetInteger(repCompareQuestionId, -1);
    e->SetInteger(repCompareSubId, -1);
    e->SetInteger(repSortResponsesBy, 1);
    e->SetFloat(repNumberStepValue, 10);
    e->SetDateInterval(diYear);
    e->SetCrosstabDateInterval(diMonth);
    e->SetFloat(repCrosstabNumberStepValue, 10);
    return e;
}

std::string TZqReportElement4::GetPropertyPath(int index) const
{
    static const char *const paths[] = {
        "enable_top_ndisplay", "top_ncount", "legend_style", "display_marks", "marks_style",
        "sort_responses_by", "gradient_direction", "use_date_submitted", "invert_sort_order",
        "gradient_to_color", "gradient_from_color", "solid_color", "enable_compare", "display_legend",
        "compare_questionid", "threed_effects", "number_stepvalue", "compare_subid",
        "crosstab_number_stepvalue", "base_date", "filter_string", "invert_matrix", "display_average",
        "display_closest_response", "display_score", "display_median", "display_mode", "display_std_dev",
        "disable_title"};
    // Report element indexes start at 100.
    return pathFromTable(paths, 100, index);
}

void TZqReportElement4::SetChartType(TZqChartType value)
{
    writeEnum(*this, ChartTypeTypeInfo(), "chart_type[1]", value);
}

void TZqReportElement4::SetChartBackgroundStyle(TZqChartBackgroundStyle value)
{
    writeEnum(*this, ChartBackgroundStyleTypeInfo(), "chart_background_style[1]", value);
}

void TZqReportElement4::SetDateInterval(TZqDateInterval value)
{
    writeEnum(*this, DateIntervalTypeInfo(), "date_interval[1]", value);
}

void TZqReportElement4::SetCrosstabDateInterval(TZqDateInterval value)
{
    writeEnum(*this, DateIntervalTypeInfo(), "crosstab_date_interval[1]", value);
}

// ---- lists ----

TZqQuestionList4::TZqQuestionList4(TZqXMLObject *owner, const XmlNode &container)
    : TZqXMLObjectList(owner, container, "question", FactoryFor<TZqQuestion4>())
{
}

TZqQuestionList4::~TZqQuestionList4()
{
    // The questions die with the list; the cache must not outlive them.
    InvalidateFieldCache();
    FreeItems();
}

TZqQuestion4 *TZqQuestionList4::GetQuestion(int index) const
{
    // Items are created by the TZqQuestion4 factory given in the constructor, so the downcast
    // matches what the list holds.
    return static_cast<TZqQuestion4 *>(GetItem(index));
}

TZqQuestion4 *TZqQuestionList4::FindByID(int id) const
{
    return static_cast<TZqQuestion4 *>(TZqXMLObjectList::FindByID(id));
}

int TZqQuestionList4::Add(const TZqXMLObject &prototype)
{
    const int index = TZqXMLObjectList::Add(prototype);
    // The cache is cleared after inserting, so it is rebuilt against the new item.
    InvalidateFieldCache();
    return index;
}

void TZqQuestionList4::Insert(int index, const TZqXMLObject &prototype)
{
    TZqXMLObjectList::Insert(index, prototype);
    InvalidateFieldCache();
}

void TZqQuestionList4::Delete(int index)
{
    // Cleared before the item is deleted, so the cache never holds a pointer to a freed question.
    InvalidateFieldCache();
    TZqXMLObjectList::Delete(index);
}

void TZqQuestionList4::Move(int curIndex, int newIndex)
{
    TZqXMLObjectList::Move(curIndex, newIndex);
    InvalidateFieldCache();
}

void TZqQuestionList4::Clear()
{
    // Cleared first for the same reason as in Delete: Clear and Reload drop the items that cache
    // entries point to.
    InvalidateFieldCache();
    TZqXMLObjectList::Clear();
}

void TZqQuestionList4::Reload()
{
    InvalidateFieldCache();
    TZqXMLObjectList::Reload();
}

void TZqQuestionList4::InvalidateFieldCache()
{
    // Walks up the owners to the nearest survey; a list that is not under a survey has no cache to
    // clear.
    for (TZqXMLObjectHelper *owner = Owner(); owner;) {
        if (auto *survey = dynamic_cast<TZqSurvey4 *>(owner)) {
            survey->ClearFieldCache();
            return;
        }
        TZqXMLObject *obj = asXMLObject(owner);
        owner = obj ? obj->Owner() : nullptr;
    }
}

TZqResponseList4::TZqResponseList4(TZqXMLObject *owner, const XmlNode &container)
    : TZqXMLObjectList(owner, container, "response", FactoryFor<TZqResponse4>())
{
}

TZqResponse4 *TZqResponseList4::GetResponse(int index) const
{
    return static_cast<TZqResponse4 *>(GetItem(index));
}

TZqResponse4 *TZqResponseList4::FindByID(int id) const
{
    return static_cast<TZqResponse4 *>(TZqXMLObjectList::FindByID(id));
}

// ---- navigation ----

TZqSurvey4 *GetOwnerSurvey(const TZqXMLObject &question)
{
    for (TZqXMLObjectHelper *owner = question.Owner(); owner;) {
        if (auto *survey = dynamic_cast<TZqSurvey4 *>(owner))
            return survey;
        TZqXMLObject *obj = asXMLObject(owner);
        owner = obj ? obj->Owner() : nullptr;
    }
    // Reaching the top of the owner chain without a survey is an error here, unlike
    // GetParentQuestion.
    throw Exception("Question not included in a survey");
}

TZqQuestion4 *GetParentQuestion(const TZqXMLObject &question)
{
    for (TZqXMLObjectHelper *owner = question.Owner(); owner;) {
        // The nearest question above gives the parent; a top-level question reaches the top of the
        // chain without one and gets null.
        if (auto *parent = dynamic_cast<TZqQuestion4 *>(owner))
            return parent;
        TZqXMLObject *obj = asXMLObject(owner);
        owner = obj ? obj->Owner() : nullptr;
    }
    return nullptr;
}
