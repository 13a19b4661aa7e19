/*
 * Builds the browser-side JavaScript that checks a questionnaire page before it is submitted.
 * PageScriptSkeleton gives the ValidateSurvey frame, ValidationLibraryScript the helper functions
 * the checks call, and GenerateValidationScript dispatches on a question's style to a generator
 * that returns that question's check lines. Generators read language texts and the code page
 * through a Context, and derive a Names record from the question's place: top level, matrix row,
 * data-block field or container member. Every failed check is assembled by Refusal, so it alerts,
 * jumps, marks the fields and returns false. Texts placed in script strings are escaped, then
 * converted to the code page.
 */
#include "questionnaire/validation_script.h"

#include "foundation/codepages.h"
#include "foundation/date_stamps.h"
#include "foundation/exceptions.h"
#include "foundation/text_utils.h"
#include "foundation/utf8.h"
#include "questionnaire/answer_fields.h"
#include "questionnaire/question.h"
#include "questionnaire/survey.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Every generated line ends in CR LF through Line.
const char *const kCRLF = "\r\n";
const char *const kSupportAddress = "support@talquist.com";

// ---- text helpers ------------------------------------------------------------------------------

std::string Line(const std::string &text) { return text + kCRLF; }

// ---- what every generator needs ----------------------------------------------------------------

// The document's texts and settings as one generator sees them.
class Context {
public:
    // The owning survey is found once and dereferenced, so the question must belong to a survey.
    Context(TZqQuestion4 &question, int codePage)
        : m_survey(*GetOwnerSurvey(question)), m_codePage(codePage)
    {
    }

    // Language item (UTF-8); a new document's text when the document has none, so that no
    // alert shows a bare number.
    std::string Item(int index) const { return m_survey.GetLanguageStringOrDefault(index); }
    // Text ready to sit inside a double-quoted script string of the page.
    std::string Js(const std::string &utf8) const
    {
        // Escaping runs on the UTF-8 text before conversion, so the escapes are plain ASCII and
        // come through any code page unchanged.
        return PlainConvert(EscapeScriptString(utf8), m_codePage);
    }
    // When set, ShownNumber gives no number, so own labels are empty; matrix row labels keep their
    // numbers regardless.
    bool Suppressed() const { return m_survey.GetBoolean(spSuppressQuestionNumbers); }

private:
    TZqSurvey4 &m_survey;
    int m_codePage;
};

// Field prefix, anchor and number label of one question's checks.
struct Names {
    std::string field;  // the question's own field (or field-name stem)
    std::string anchor; // after "#Question"
    std::string label;  // in front of every alert text (UTF-8)
};

std::string Id(int id) { return std::to_string(id); }
std::string DispId(const TZqQuestion4 *q) { return q ? q->GetNode().GetAttribute("dispid") : ""; }
// Anchor prefix for a member of container Outer: outer 4 makes member 7's anchor "4_7"; a negative
// Outer adds nothing.
std::string Scope(int outer) { return outer >= 0 ? Id(outer) + "_" : ""; }
// The field of question Id, named after its container Outer when it is a member of one.
std::string FieldName(int outer, int id)
{
    // Outer 4 and id 7 give SubFieldName(QuestionFieldName(4), 7); outer -1 gives
    // QuestionFieldName(7).
    return outer >= 0 ? SubFieldName(QuestionFieldName(outer), id) : QuestionFieldName(id);
}

const TZqQuestion4 *EnclosingContainer(const TZqQuestion4 &q)
{
    // Only a container parent counts; a matrix or data-block parent, or no parent, gives null.
    const TZqQuestion4 *parent = GetParentQuestion(q);
    return parent && parent->GetStyle() == qsContainer ? parent : nullptr;
}

// The number the page shows in front of a question, as the question stylesheet writes it: a
// top-level question its own, a member of a container its own after the container's ("3.2"),
// nothing when numbers or the container's sub-numbers are switched off.
std::string ShownNumber(const Context &ctx, const TZqQuestion4 &q)
{
    if (ctx.Suppressed())
        return "";
    const TZqQuestion4 *container = EnclosingContainer(q);
    if (!container)
        return DispId(&q);
    const std::string outer = DispId(container);
    // Any missing part blanks the whole number, so the page never shows a partial "3." or ".2".
    if (outer.empty() || DispId(&q).empty() || container->GetBoolean(qpSuppressSubnumbers))
        return "";
    return outer + "." + DispId(&q);
}

// "3.2" becomes "3.2) "; an empty number gives no label, so the alert starts with the message
// itself.
std::string LabelOf(const std::string &number) { return number.empty() ? "" : number + ") "; }

std::string OwnLabel(const Context &ctx, const TZqQuestion4 &q) { return LabelOf(ShownNumber(ctx, q)); }

// Label of a matrix row: "matrix.row) ", with the container's number in front for a matrix
// inside one. Rows keep their numbers whatever the settings: without them the alerts could not
// tell the rows apart.
std::string RowLabel(const TZqQuestion4 &q)
{
    // A question without a parent gets no label.
    const TZqQuestion4 *parent = GetParentQuestion(q);
    if (!parent)
        return "";
    // A row shown as 2 in a matrix shown as 5 gets "5.2) ", and inside a container shown as 3 it
    // gets "3.5.2) ".
    std::string number = DispId(parent) + "." + DispId(&q);
    if (const TZqQuestion4 *container = EnclosingContainer(*parent))
        number = DispId(container) + "." + number;
    return number + ") ";
}

// Text, number and date fields. Members of a container are named after it, like data-block
// fields are named after their block.
Names EntryNames(const Context &ctx, const TZqQuestion4 &q, int parentId, int outer)
{
    // A top-level entry, or a container member when outer is set, uses its own field, anchor and
    // label.
    const std::string n = Id(q.GetID());
    if (parentId < 0)
        return {FieldName(outer, q.GetID()), Scope(outer) + n, OwnLabel(ctx, q)};
    // A data-block field has no number of its own, so it takes the block's anchor and label, and
    // its name is a sub-field of the block's field name.
    const TZqQuestion4 *parent = GetParentQuestion(q);
    const std::string label = parent ? OwnLabel(ctx, *parent) : "";
    return {SubFieldName(FieldName(outer, parentId), q.GetID()), Scope(outer) + Id(parentId), label};
}

Names SingleChoiceNames(const Context &ctx, const TZqQuestion4 &q, int parentId, int outer)
{
    const std::string n = Id(q.GetID());
    if (parentId < 0)
        return {FieldName(outer, q.GetID()), Scope(outer) + n, OwnLabel(ctx, q)};
    // A matrix row outside a container anchors at the matrix and is labelled by RowLabel.
    if (outer < 0)
        return {SubFieldName(QuestionFieldName(parentId), q.GetID()), Id(parentId), RowLabel(q)};
    // A row of a matrix inside container 4 anchors at "4", the container itself, while its field
    // name runs through the container and the matrix.
    return {SubFieldName(FieldName(outer, parentId), q.GetID()), Id(outer), RowLabel(q)};
}

Names MultipleChoiceNames(const Context &ctx, const TZqQuestion4 &q, int parentId, int outer)
{
    const std::string n = Id(q.GetID());
    if (parentId < 0)
        return {FieldName(outer, q.GetID()), Scope(outer) + n, OwnLabel(ctx, q)};
    // A row of matrix 9 inside container 4 anchors at "4_9"; outside a container it anchors at
    // "9".
    return {SubFieldName(FieldName(outer, parentId), q.GetID()), Scope(outer) + Id(parentId),
            RowLabel(q)};
}

// Lists are made only over containers that exist, so reading never adds elements.
std::vector<TZqQuestion4 *> SubQuestions(TZqQuestion4 &q)
{
    std::vector<TZqQuestion4 *> out;
    if (q.GetNode().SelectSingleNode("question_items").IsNull())
        return out;
    TZqQuestionList4 *list = q.GetSubQuestions();
    for (int i = 0; i < list->GetCount(); ++i)
        out.push_back(list->GetQuestion(i));
    return out;
}

std::vector<int> ResponseIds(TZqQuestion4 &q)
{
    std::vector<int> out;
    // Without a response_items element the question has no ids and no response list is created.
    if (q.GetNode().SelectSingleNode("response_items").IsNull())
        return out;
    TZqResponseList4 *list = q.GetResponses();
    for (int i = 0; i < list->GetCount(); ++i)
        out.push_back(list->GetResponse(i)->GetID());
    return out;
}

// A value of only blanks counts as not stored, so a bound of "  " leaves that side open.
bool IsStored(const TZqQuestion4 &q, int index) { return !TrimBlanks(q.GetString(index)).empty(); }

// ---- fragments ---------------------------------------------------------------------------------

// Alert, jump to the anchor, the message beside the fields in error (Fields: a script
// expression for a field, a group or an array of fields) and refusal, each line led by Indent.
std::string Refusal(const Context &ctx, const std::string &indent, const Names &names,
                    const std::string &fields, const std::string &message)
{
    // The alert carries the label plus the message, while ShowFieldError shows the message alone
    // next to the fields. The order is alert, jump to the anchor, mark and focus the first field,
    // then return false, which stops ValidateSurvey at the first failure.
    return Line(indent + "alert( \"" + ctx.Js(names.label + message) + "\" );") +
           Line(indent + "window.location=\"#Question" + names.anchor + "\";") +
           Line(indent + "ShowFieldError( " + fields + ", \"" + ctx.Js(message) + "\" );") +
           Line(indent + "return( false );");
}

std::string FieldOf(const Names &names) { return "aForm." + names.field; }

// Refuses an empty field with the enter-a-value text; callers append type checks after it, where
// the field is known to be filled.
std::string RequiredBlock(const Context &ctx, const Names &names)
{
    return Line("") + Line(" if (IsFieldEmpty( aForm." + names.field + " ))") + Line(" {") +
           Refusal(ctx, "  ", names, FieldOf(names), ctx.Item(spValidationEnterAValue)) + Line(" }") +
           Line("");
}

std::string GuardOpen(const Names &names)
{
    // Opens a block entered only when the field has a value, so optional fields are tested only
    // when answered; the caller must close it with Line(" }").
    return Line("") + Line(" if (!IsFieldEmpty( aForm." + names.field + " ))") + Line(" {");
}

// One "if (test) { refuse }" check with the given indent, framed by empty lines.
std::string Check(const Context &ctx, const std::string &indent, const Names &names,
                  const std::string &fields, const std::string &test, const std::string &message)
{
    // Indent shifts the whole block, so the same check can sit at the top level or one space
    // deeper inside a not-empty guard.
    return Line("") + Line(indent + " if (" + test + ")") + Line(indent + " {") +
           Refusal(ctx, indent + "  ", names, fields, message) + Line(indent + " }") + Line("");
}

// Check lines after the required block, or inside the not-empty guard.
std::string RequiredOrGuarded(const Context &ctx, bool required, const Names &names,
                              const std::string &test, const std::string &message)
{
    // Required: refuse an empty field first, then test at the top level.
    if (required)
        return RequiredBlock(ctx, names) + Check(ctx, "", names, FieldOf(names), test, message);
    // Optional: the test sits one space deeper inside the guard, and the guard is closed here.
    return GuardOpen(names) + Check(ctx, " ", names, FieldOf(names), test, message) + Line(" }");
}

// The bounds as arguments of IsNumberBetween (an open side is an infinity) and as the alert
// shows them.
struct Range {
    std::string args;
    std::string text;
};

// Bounds are read with GetInteger and written as integers in both the arguments and the alert
// text.
Range RangeOf(const TZqQuestion4 &q)
{
    const bool hasMin = IsStored(q, qpMinValue);
    const bool hasMax = IsStored(q, qpMaxValue);
    const std::string min = hasMin ? Id(q.GetInteger(qpMinValue)) : "-Infinity";
    const std::string max = hasMax ? Id(q.GetInteger(qpMaxValue)) : "Infinity";
    // Min 1 and max 10 give arguments "1, 10" and the text "1-10".
    if (hasMin && hasMax)
        return {min + ", " + max, min + "-" + max};
    // Only min 5 gives "5, Infinity" and ">= 5"; only max 7 gives "-Infinity, 7" and "<= 7".
    // NumericValidation calls this only when at least one bound is stored.
    return {min + ", " + max, hasMin ? ">= " + min : "<= " + max};
}

std::string DateRelationLines(const Context &ctx, const std::string &indent, const Names &names,
                              const std::string &test, const std::string &message)
{
    // Two spaces deeper than Indent, because these lines sit inside the IsValidDate branch that
    // DateLibraryCheck opens.
    return Line(indent + "  if (" + test + ")") + Line(indent + "  {") +
           Refusal(ctx, indent + "   ", names, FieldOf(names), message) + Line(indent + "  }");
}

std::string DateRelation(const Context &ctx, TZqQuestion4 &q, const std::string &indent,
                         const Names &names)
{
    // CompareDates in the library script is true only for a strictly earlier or strictly later
    // date, so each generated test refuses when that comparison fails.
    const std::string value = "aForm." + names.field + ".value";
    auto before = [&](const std::string &date) {
        return "!CompareDates( " + value + ", styleIsBefore, \"" + date + "\" )";
    };
    auto after = [&](const std::string &date) {
        return "!CompareDates( " + value + ", styleIsAfter, \"" + date + "\" )";
    };
    const TDateTime d1 = q.GetDateTime(qpDate1);
    const std::string beforeText = ctx.Item(spValidationDateBefore) + " ";
    const std::string afterText = ctx.Item(spValidationDateAfter) + " ";
    switch (q.GetDateRelationship()) {
    // "On or before Date1" is tested as strictly before the day after Date1, so Date1 itself
    // passes; the alert names that following day.
    case drtOnOrBeforeDate1:
        return DateRelationLines(ctx, indent, names, before(DateToISO(d1 + 1)),
                                 beforeText + DateToISO(d1 + 1));
    // Symmetric: strictly after the day before Date1, so Date1 itself passes.
    case drtOnOrAfterDate1:
        return DateRelationLines(ctx, indent, names, after(DateToISO(d1 - 1)),
                                 afterText + DateToISO(d1 - 1));
    case drtBetweenDate1AndDate2:
    case drtOutsideDate1AndDate2:
        break;
    // Any date adds no relation lines; only the format check in DateLibraryCheck remains.
    case drtAnyDate:
        return "";
    }
    // Both ends belong to "between"; "outside" is everything else.
    const TDateTime d2 = q.GetDateTime(qpDate2);
    // Date1 and Date2 may be stored in either order; lo and hi sort them before use.
    const TDateTime lo = std::min(d1, d2);
    const TDateTime hi = std::max(d1, d2);
    // Two separate refusals, after lo - 1 and before hi + 1, so both end days are allowed and each
    // failure names its own bound.
    if (q.GetDateRelationship() == drtBetweenDate1AndDate2)
        return DateRelationLines(ctx, indent, names, after(DateToISO(lo - 1)),
                                 afterText + DateToISO(lo - 1)) +
               DateRelationLines(ctx, indent, names, before(DateToISO(hi + 1)),
                                 beforeText + DateToISO(hi + 1));
    // Both negated comparisons must hold, so the answer is refused when it is neither before lo
    // nor after hi, that is, inside the range with both ends. The alert shows both bounds joined
    // by " / ".
    return DateRelationLines(ctx, indent, names,
                             before(DateToISO(lo)) + " && " + after(DateToISO(hi)),
                             beforeText + DateToISO(lo) + " / " + afterText + DateToISO(hi));
}

std::string SingleSelectChecks(TZqQuestion4 &q, int codePage, int parentId, int outer,
                               TZqQLayout layout)
{
    // An optional single choice gets no check at all.
    if (!q.GetBoolean(qpAnswerRequired))
        return "";
    // Nothing to choose: the check could never pass.
    if (ResponseIds(q).empty() && !q.GetBoolean(qpIncludeOther))
        return "";
    // The Context is built only after the early returns, so questions without checks do not look
    // up their survey.
    const Context ctx(q, codePage);
    const Names names = SingleChoiceNames(ctx, q, parentId, outer);
    const std::string group = "aForm." + names.field;
    std::string out = Line("");
    // For a pull-down the first entry, at index 0, counts as no choice.
    if (layout == qlPullDown) {
        out += Line(" if (" + group + ".selectedIndex == 0)");
    } else {
        // A group of one button is the button itself, without a length.
        out += Line(" iCount = 0;") + Line(" if ( " + group + ".length == undefined )") +
               Line(" {") + Line("   if ( " + group + ".checked ) iCount++;") + Line(" }") +
               Line(" else for ( var i = 0; i < " + group + ".length; i++ )") + Line(" {") +
               Line("   if ( " + group + "[i].checked ) iCount++;") + Line(" }") +
               Line(" if (iCount < 1)");
    }
    // The whole group is passed, so ShowFieldError can mark every button of the group rather than
    // a single one.
    return out + Line(" {") + Refusal(ctx, "   ", names, group, ctx.Item(spValidationSelectOne)) +
           Line(" }") + Line("");
}

std::string DateLibraryCheck(const Context &ctx, TZqQuestion4 &q, const std::string &indent,
                             const Names &names)
{
    // The relation is tested only for a well-formed date; a malformed one gets the use-format text
    // followed by the fixed pattern YYYY-MM-DD.
    return Line(indent + " if (IsValidDate( aForm." + names.field + ".value ))") +
           Line(indent + " {") + DateRelation(ctx, q, indent, names) + Line(indent + " }") +
           Line(indent + " else") + Line(indent + " {") +
           Refusal(ctx, indent + "  ", names, FieldOf(names),
                   ctx.Item(spValidationUseFormat) + " YYYY-MM-DD") +
           Line(indent + " }");
}

} // namespace

// ---- public text helpers -----------------------------------------------------------------------

std::string PlainConvert(const std::string &utf8, int codePage)
{
    // An empty text gives "" without decoding or converting.
    if (utf8.empty())
        return "";
    // The 65001 branch decodes and encodes again through the UTF-8 routines instead of the plain
    // converter.
    if (codePage == 65001)
        return EncodeUTF8(DecodeUTF8(utf8));
    // Every other code page goes through ConvertFromUnicodePlain on the decoded text.
    return ConvertFromUnicodePlain(DecodeUTF8(utf8), codePage);
}

std::string EscapeScriptString(const std::string &utf8)
{
    // Works byte by byte on UTF-8: multi-byte sequences pass through unchanged apart from the two
    // separators, so non-ASCII text keeps its bytes for PlainConvert.
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        switch (c) {
        // Backslash and both quote kinds are escaped, so the text fits in either string delimiter;
        // CR and LF become \r and \n.
        case '\\': out += "\\\\"; continue;
        case '"': out += "\\\""; continue;
        case '\'': out += "\\'"; continue;
        case '\r': out += "\\r"; continue;
        case '\n': out += "\\n"; continue;
        default: break;
        }
        // "</" and "<!" could end the script block or open a comment inside it.
        if (c == '<' && i + 1 < utf8.size() && (utf8[i + 1] == '/' || utf8[i + 1] == '!')) {
            out += "\\x3C";
            continue;
        }
        // Line and paragraph separators end a string literal in older engines.
        if (c == 0xE2 && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(utf8[i + 2]) & 0xFE) == 0xA8) {
            // The third byte tells the two separators apart, and i += 2 skips the two continuation
            // bytes already handled.
            out += static_cast<unsigned char>(utf8[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else if (c < 0x20 || c == 0x7F) {
            // Eight bytes hold the four-character escape and its terminator.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// ---- page script -------------------------------------------------------------------------------

std::string PageScriptSkeleton()
{
    // GoPreviousPage sets iSkipValidation, so going back submits without checks. ValidateSurvey
    // refuses while bAlreadySubmitted is true, so a form is submitted at most once. Otherwise it
    // runs CustomPreValidation when the page defines it, then the lines at the ZQBVALIDATION
    // marker, then CustomPostValidation. Every check line shares the iCount declared here.
    static const char *const lines[] = {
        "",
        "<script type=\"text/javascript\" language=\"JavaScript\"><!--",
        "<!--ZQBVALIDATIONSCRIPT-->",
        "",
        "var iSkipValidation = 0;",
        "var bAlreadySubmitted = false;",
        "",
        "function GoPreviousPage(aForm)",
        "{",
        "  iSkipValidation = 1;",
        "  aForm.previouspagebtn.value=\"clicked\";",
        "  if (ValidateSurvey(aForm)) aForm.submit();",
        "}",
        "",
        "function ValidateSurvey(aForm)",
        "{",
        "  if (bAlreadySubmitted) return false;",
        "  if (iSkipValidation == 1)",
        "  {",
        "    bAlreadySubmitted = true;",
        "    return true;",
        "  }",
        "  var iCount;",
        "  if (\"function\" == typeof CustomPreValidation)",
        "  {",
        "    if (CustomPreValidation(aForm) == false) return false;",
        "  }",
        "  <!--ZQBVALIDATION-->",
        "",
        "  if (\"function\" == typeof CustomPostValidation)",
        "  {",
        "    if (CustomPostValidation(aForm) == false) return false;",
        "  }",
        "  bAlreadySubmitted = true;",
        "  return true;",
        "}",
        "--></script>",
        "</head>",
    };
    std::string out;
    for (const char *line : lines)
        out += Line(line);
    return out;
}

std::string ValidationLibraryScript()
{
    // Defines every function the generated checks call. ValidateMask treats '9' as a digit, 'X' as
    // a letter and '?' as any character, and compares anything else literally; input longer than
    // the mask passes. IsSelectUnique resets duplicated choices to index 0 as a side effect.
    // ShowFieldError expands a box or radio button to its group, inserts one message span, sets
    // aria attributes and focuses the first field. ClearFieldError undoes this on the next input
    // or change.
    static const char *const lines[] = {
        "",
        "var sLetters = \"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\";",
        "var sNumbers = \"0123456789\";",
        "var styleIsAfter = 1;",
        "var styleIsBefore = 2;",
        "var styleEqualTo = 3;",
        "",
        "function IsFieldEmpty( aField )",
        "{",
        "  return (aField.value.length < 1);",
        "}",
        "",
        "function IsSelectUnique( aSelectArray )",
        "{",
        "  var bUnique = true;",
        "  for ( var i = 0; i < aSelectArray.length; i++ )",
        "  {",
        "    for ( var x = 0; x < aSelectArray.length; x++ )",
        "    {",
        "      if ( i != x && aSelectArray[i].selectedIndex > 0 &&",
        "           aSelectArray[x].selectedIndex == aSelectArray[i].selectedIndex )",
        "      {",
        "        aSelectArray[x].selectedIndex = 0;",
        "        bUnique = false;",
        "      }",
        "    }",
        "  }",
        "  return bUnique;",
        "}",
        "",
        "function isLetter( c )",
        "{",
        "  for ( var i = 0; i < sLetters.length; i++ )",
        "    if ( c == sLetters.charAt( i ) ) return true;",
        "  return false;",
        "}",
        "",
        "function isNumber( c )",
        "{",
        "  for ( var i = 0; i < sNumbers.length; i++ )",
        "    if ( c == sNumbers.charAt( i ) ) return true;",
        "  return false;",
        "}",
        "",
        "function IsNumberBetween( iNumber, iMin, iMax )",
        "{",
        "  return (Number( iNumber ) >= iMin && Number( iNumber ) <= iMax);",
        "}",
        "",
        "function ValidateMask( sInput, sMask )",
        "{",
        "  for ( var i = 0; i < sMask.length; i++ )",
        "  {",
        "    if ( i >= sInput.length ) return false;",
        "    var m = sMask.charAt( i );",
        "    var c = sInput.charAt( i );",
        "    if ( m == \"9\" )",
        "    {",
        "      if ( !isNumber( c ) ) return false;",
        "    }",
        "    else if ( m == \"X\" )",
        "    {",
        "      if ( !isLetter( c ) ) return false;",
        "    }",
        "    else if ( m != \"?\" && m != c ) return false;",
        "  }",
        "  return true;",
        "}",
        "",
        "function IsValidDate(dateStr)",
        "{",
        "  var datePat = /^(\\d{4})(\\-)(\\d{1,2})(\\-)(\\d{1,2})$/;",
        "  if (dateStr.length != 10) return false;",
        "  var matchArray = dateStr.match(datePat);",
        "  if (matchArray == null) return false;",
        "  var year = Number(matchArray[1]);",
        "  var month = Number(matchArray[3]);",
        "  var day = Number(matchArray[5]);",
        "  if (month < 1 || month > 12) return false;",
        "  if (day < 1 || day > 31) return false;",
        "  if ((month == 4 || month == 6 || month == 9 || month == 11) && day == 31) return false;",
        "  if (month == 2)",
        "  {",
        "    var isLeap = (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0));",
        "    if (day > 29 || (day == 29 && !isLeap)) return false;",
        "  }",
        "  return true;",
        "}",
        "",
        "function CompareDates( date1, style, date2 )",
        "{",
        "  var datePat = /^(\\d{4})(\\-)(\\d{1,2})(\\-)(\\d{1,2})$/;",
        "  var a = String( date1 ).match( datePat );",
        "  var b = String( date2 ).match( datePat );",
        "  if (a == null || b == null) return false;",
        "  var diff = Number( a[1] ) - Number( b[1] );",
        "  if (diff == 0) diff = Number( a[3] ) - Number( b[3] );",
        "  if (diff == 0) diff = Number( a[5] ) - Number( b[5] );",
        "  if (style == styleIsBefore) return (diff < 0);",
        "  if (style == styleIsAfter) return (diff > 0);",
        "  return (diff == 0);",
        "}",
        "",
        "function SubmitTheSurvey(aForm)",
        "{",
        "  // For Backwards Compatibility",
        "  if (ValidateSurvey(aForm)) aForm.submit();",
        "}",
        "",
        "var aErrorFields = [];",
        "",
        "// The fields of a failed check: marked invalid, described by the message beside them, and the",
        "// first one focused, so that the respondent lands where the answer is missing. A check box or",
        "// radio button stands for its group (a matrix row, else its question). The mark goes as soon",
        "// as the respondent changes one of the fields.",
        "function ShowFieldError( aFields, sMessage )",
        "{",
        "  try",
        "  {",
        "    ClearFieldError();",
        "    var list = [];",
        "    if ( aFields && aFields.tagName ) list.push( aFields );",
        "    else if ( aFields && aFields.length != undefined )",
        "      for ( var i = 0; i < aFields.length; i++ ) if ( aFields[i] && aFields[i].tagName ) list.push( aFields[i] );",
        "    if ( list.length == 0 || !list[0].closest ) return;",
        "    var first = list[0];",
        "    var doc = first.ownerDocument;",
        "    var isBox = ( first.type == \"checkbox\" || first.type == \"radio\" );",
        "    var row = first.closest( \"table.zqmatrix tr\" );",
        "    var scope = row || first.closest( \"fieldset\" );",
        "    if ( isBox && scope )",
        "    {",
        "      var boxes = scope.getElementsByTagName( \"input\" );",
        "      list = [];",
        "      for ( var j = 0; j < boxes.length; j++ )",
        "        if ( boxes[j].type == first.type && ( first.type == \"checkbox\" || boxes[j].name == first.name ) )",
        "          list.push( boxes[j] );",
        "    }",
        "    var message = doc.createElement( \"span\" );",
        "    message.className = \"zqerror\";",
        "    message.id = \"zqerror\";",
        "    message.appendChild( doc.createTextNode( sMessage ) );",
        "    if ( ( isBox || list.length > 1 ) && row ) row.cells[0].appendChild( message );",
        "    else if ( ( isBox || list.length > 1 ) && scope && scope.getElementsByTagName( \"legend\" ).length )",
        "    {",
        "      var legend = scope.getElementsByTagName( \"legend\" )[0];",
        "      legend.parentNode.insertBefore( message, legend.nextSibling );",
        "    }",
        "    else",
        "    {",
        "      var after = first;",
        "      if ( after.nextElementSibling && after.nextElementSibling.className == \"zqhint\" ) after = after.nextElementSibling;",
        "      after.parentNode.insertBefore( message, after.nextSibling );",
        "    }",
        "    for ( var k = 0; k < list.length; k++ )",
        "    {",
        "      var field = list[k];",
        "      field.zqDescribedBy = field.getAttribute( \"aria-describedby\" );",
        "      field.setAttribute( \"aria-describedby\", ( field.zqDescribedBy ? field.zqDescribedBy + \" \" : \"\" ) + \"zqerror\" );",
        "      field.setAttribute( \"aria-invalid\", \"true\" );",
        "      field.addEventListener( \"input\", ClearFieldError );",
        "      field.addEventListener( \"change\", ClearFieldError );",
        "    }",
        "    aErrorFields = list;",
        "    first.focus();",
        "  }",
        "  catch ( e )",
        "  {",
        "    // The alert has told the respondent already; a page of unusual shape only misses the mark.",
        "  }",
        "}",
        "",
        "function ClearFieldError()",
        "{",
        "  for ( var i = 0; i < aErrorFields.length; i++ )",
        "  {",
        "    var field = aErrorFields[i];",
        "    field.removeAttribute( \"aria-invalid\" );",
        "    if ( field.zqDescribedBy ) field.setAttribute( \"aria-describedby\", field.zqDescribedBy );",
        "    else field.removeAttribute( \"aria-describedby\" );",
        "    field.removeEventListener( \"input\", ClearFieldError );",
        "    field.removeEventListener( \"change\", ClearFieldError );",
        "  }",
        "  aErrorFields = [];",
        "  var message = document.getElementById ? document.getElementById( \"zqerror\" ) : null;",
        "  if ( message ) message.parentNode.removeChild( message );",
        "}",
    };
    std::string out;
    for (const char *line : lines)
        out += Line(line);
    return out;
}

std::string EmailValidationScript(const TZqSurvey4 &survey, int codePage)
{
    // The e-mail field gets the enter-a-value text, escaped and converted the same way Context::Js
    // does it.
    const std::string text =
        PlainConvert(EscapeScriptString(survey.GetLanguageStringOrDefault(spValidationEnterAValue)), codePage);
    // Its alert carries no question label, and the jump goes to the fixed ZqEmailAddress anchor.
    const std::string field = std::string("aForm.") + kEmailAddressField;
    return Line("") + Line(" if (IsFieldEmpty( " + field + " ))") + Line(" {") +
           Line("  alert( \"" + text + "\" );") + Line("  window.location=\"#ZqEmailAddress\";") +
           Line("  ShowFieldError( " + field + ", \"" + text + "\" );") +
           Line("  return( false );") + Line(" }") + Line("");
}

// ---- per-question checks -----------------------------------------------------------------------

std::string GenerateValidationScript(TZqQuestion4 &question, int codePage, int containerId)
{
    // Each style is routed to its generator; containerId is a container's id when called from
    // ContainerValidation, and a negative value means the question is outside any container.
    switch (question.GetStyle()) {
    case qsSingleSelect:
        return SingleSelectValidation(question, codePage, -1, containerId);
    case qsMultipleSelect:
        return MultipleSelectValidation(question, codePage, -1, containerId);
    case qsText:
        return TextValidation(question, codePage, -1, containerId);
    case qsDate:
        return DateValidation(question, codePage, -1, containerId);
    case qsNumeric:
        return NumericValidation(question, codePage, -1, containerId);
    case qsHidden:
    case qsHtmlHeader:
    case qsPageBreak:
        return "";
    case qsMatrix:
        return MatrixValidation(question, codePage, containerId);
    case qsDataBlock:
        return DataBlockValidation(question, codePage, containerId);
    case qsRankOrder:
        return RankOrderValidation(question, codePage, containerId);
    case qsContainer:
        return ContainerValidation(question, codePage);
    }
    // Reached only for a value outside the listed styles; the output is a script comment, so the
    // page script still runs.
    return Line(std::string("// Question style not defined: internal error.  Please contact "
                            "Talquist Technical Support - ") +
                kSupportAddress);
}

std::string TextValidation(TZqQuestion4 &question, int codePage, int parentId, int outer)
{
    const Context ctx(question, codePage);
    const Names names = EntryNames(ctx, question, parentId, outer);
    const bool required = question.GetBoolean(qpAnswerRequired);
    // The mask is used as stored; a mask of only blanks is not empty and still produces a check.
    const std::string mask = question.GetString(qpInputMask);
    // Without a mask only emptiness can be checked: the required block, or nothing for an optional
    // field.
    if (mask.empty())
        return required ? RequiredBlock(ctx, names) : "";
    // The mask goes through Js because it sits inside a script string.
    const std::string test =
        "!ValidateMask( aForm." + names.field + ".value, \"" + ctx.Js(mask) + "\" )";
    // The alert shows the mask after the use-format text, for example a mask "999-9999" after
    // "This field must be entered using the following format:".
    return RequiredOrGuarded(ctx, required, names, test,
                             ctx.Item(spValidationUseFormat) + " " + mask);
}

std::string NumericValidation(TZqQuestion4 &question, int codePage, int parentId, int outer)
{
    const Context ctx(question, codePage);
    const Names names = EntryNames(ctx, question, parentId, outer);
    const bool required = question.GetBoolean(qpAnswerRequired);
    // Without bounds there is no range to keep; a missing bound leaves its side open.
    if (!IsStored(question, qpMinValue) && !IsStored(question, qpMaxValue))
        return required ? RequiredBlock(ctx, names) : "";
    // At least one bound is stored here, so RangeOf always has a side to show.
    const Range range = RangeOf(question);
    // IsNumberBetween converts with Number(), so non-numeric input fails the range test.
    const std::string test = "!IsNumberBetween( aForm." + names.field + ".value, " + range.args + " )";
    return RequiredOrGuarded(ctx, required, names, test, ctx.Item(spValidationRange) + " " + range.text);
}

std::string DateValidation(TZqQuestion4 &question, int codePage, int parentId, int outer)
{
    const Context ctx(question, codePage);
    const Names names = EntryNames(ctx, question, parentId, outer);
    // A required date is first refused when empty, then checked for format and relation.
    if (question.GetBoolean(qpAnswerRequired))
        return RequiredBlock(ctx, names) + DateLibraryCheck(ctx, question, "", names);
    // An optional date is checked only when filled, one space deeper, inside the guard.
    return GuardOpen(names) + DateLibraryCheck(ctx, question, " ", names) + Line(" }");
}

std::string SingleSelectValidation(TZqQuestion4 &question, int codePage, int parentId, int outer)
{
    // A standalone question uses its own layout; MatrixValidation may pass a different one for
    // rows.
    return SingleSelectChecks(question, codePage, parentId, outer, question.GetLayout());
}

std::string MultipleSelectValidation(TZqQuestion4 &question, int codePage, int parentId, int outer)
{
    // An optional multiple choice gets no check, whatever count is stored.
    if (!question.GetBoolean(qpAnswerRequired))
        return "";
    const Context ctx(question, codePage);
    const Names names = MultipleChoiceNames(ctx, question, parentId, outer);
    std::vector<std::string> terms;
    // The "other" box uses the question's own field name, and each response box uses a sub-field
    // of it.
    if (question.GetBoolean(qpIncludeOther))
        terms.push_back("aForm." + names.field + ".checked");
    for (int id : ResponseIds(question))
        terms.push_back("aForm." + SubFieldName(names.field, id) + ".checked");
    // Nothing to tick: no count can be asked for.
    if (terms.empty())
        return "";
    std::string expr;
    // JavaScript adds checked booleans as numbers, so iCount becomes the number of ticked boxes;
    // three terms give "a + b + c;".
    for (size_t i = 0; i < terms.size(); ++i)
        expr += terms[i] + (i + 1 < terms.size() ? " + " : ";");

    // A required question without a stored count asks for at least one choice.
    const bool hasCount = IsStored(question, qpMultiselectCountRequired);
    // Without a stored count the check asks for at least one tick (count 1, style 2).
    const int count = hasCount ? question.GetInteger(qpMultiselectCountRequired) : 1;
    // The style is read only when a count is stored; otherwise the at-least style applies.
    const int style = hasCount ? question.GetInteger(qpMultiselectCountStyle) : 2;
    std::string test = " if (iCount != " + Id(count) + ")";
    int word = spValidationExactly;
    // Style 1 refuses above the count, style 2 below it, and any other value anything but the
    // exact count: count 3 with style 1 gives "if (iCount > 3)".
    if (style == 1) {
        test = " if (iCount > " + Id(count) + ")";
        word = spValidationAtMost;
    } else if (style == 2) {
        test = " if (iCount < " + Id(count) + ")";
        word = spValidationAtLeast;
    }
    // "$VALUE$" in the select-x text is replaced by the word and the count, for example "at most
    // 3".
    std::string message = ctx.Item(spValidationSelectX);
    ReplaceAllIgnoringCase(message, "$VALUE$", ctx.Item(word) + " " + Id(count));
    // The first box stands for the whole group.
    const std::string first = terms.front().substr(0, terms.front().size() - std::string(".checked").size());
    return Line("") + Line(" iCount = " + expr) + Line(test) + Line(" {") +
           Refusal(ctx, "  ", names, first, message) + Line(" }") + Line("");
}

std::string MatrixValidation(TZqQuestion4 &question, int codePage, int outer)
{
    const int matrixId = question.GetID();
    // A multiple-select matrix checks each row as a required multiple choice; any other matrix
    // checks each row as a single choice.
    const bool multiple = question.GetMatrixType() == mtMultipleSelect;
    const bool pullDown = question.GetLayout() == qlPullDown;
    std::string out;
    for (TZqQuestion4 *row : SubQuestions(question)) {
        // Each row checks itself according to its own required flag; the matrix passes its id as
        // parentId so rows are named and labelled under it.
        if (multiple) {
            out += MultipleSelectValidation(*row, codePage, matrixId, outer);
        } else {
            // Rows of a pull-down matrix are lists whatever their own layout says; the
            // document is left as it is.
            const TZqQLayout layout = pullDown ? qlPullDown : row->GetLayout();
            out += SingleSelectChecks(*row, codePage, matrixId, outer, layout);
        }
    }
    return out;
}

std::string DataBlockValidation(TZqQuestion4 &question, int codePage, int outer)
{
    // Fields are checked first, each by its own required flag; the sum check, if any, comes after
    // all of them.
    const int blockId = question.GetID();
    const std::vector<TZqQuestion4 *> fields = SubQuestions(question);
    std::string out;
    for (TZqQuestion4 *field : fields) {
        // Only text, date and numeric fields get checks; every other style inside a block adds
        // nothing.
        switch (field->GetStyle()) {
        case qsText: out += TextValidation(*field, codePage, blockId, outer); break;
        case qsDate: out += DateValidation(*field, codePage, blockId, outer); break;
        case qsNumeric: out += NumericValidation(*field, codePage, blockId, outer); break;
        case qsSingleSelect:
        case qsMultipleSelect:
        case qsHidden:
        case qsHtmlHeader:
        case qsMatrix:
        case qsDataBlock:
        case qsRankOrder:
        case qsPageBreak:
        case qsContainer: break;
        }
    }
    // An empty block has nothing to add up.
    if (!question.GetBoolean(qpEnableSum) || fields.empty())
        return out;
    const Context ctx(question, codePage);
    const Names names{FieldName(outer, blockId), Scope(outer) + Id(blockId),
                      OwnLabel(ctx, question)};
    // sum adds each field through Number(), and all lists every field for marking; JavaScript's
    // Number("") is 0, so an empty field counts as zero.
    std::string sum;
    std::string all;
    for (TZqQuestion4 *field : fields) {
        const std::string f = "aForm." + SubFieldName(names.field, field->GetID());
        // Two fields give "Number( aForm.A.value )+Number( aForm.B.value )".
        sum += (sum.empty() ? "" : "+") + std::string("Number( ") + f + ".value )";
        all += (all.empty() ? "" : ",") + f;
    }
    // The target is read as an integer, so a total must match it exactly.
    const std::string amount = Id(question.GetInteger(qpSumAmount));
    // The whole array of fields is marked when the total is off, not just one field.
    return out + Check(ctx, "", names, "[" + all + "]", sum + "!=" + amount,
                       ctx.Item(spValidationSumAmount) + " " + amount);
}

std::string RankOrderValidation(TZqQuestion4 &question, int codePage, int outer)
{
    const Context ctx(question, codePage);
    const std::string n = Id(question.GetID());
    const Names names{FieldName(outer, question.GetID()), Scope(outer) + n, OwnLabel(ctx, question)};
    // Rank lists are numbered 0 to length - 1; a length of zero or less gives an empty array,
    // whose uniqueness test passes.
    const int ranks = question.GetInteger(qpLength);
    std::string lists;
    for (int i = 0; i < ranks; ++i)
        lists += std::string(i ? "," : "") + "document.MainForm." + SubFieldName(names.field, i);
    // The uniqueness check is written even for an optional question, because a duplicated rank is
    // refused whether or not answers are required.
    std::string out = Line("") + Line(" if (!IsSelectUnique( [" + lists + "] ) )") + Line(" {") +
                      Refusal(ctx, "  ", names, "[" + lists + "]", ctx.Item(spValidationDuplicateRanks)) +
                      Line(" }") + Line("");
    // Optional: a question may leave ranks unset, so only the uniqueness check applies.
    if (!question.GetBoolean(qpAnswerRequired))
        return out;
    // Required: every rank list must have a choice other than its first entry; each refusal marks
    // only its own list.
    for (int i = 0; i < ranks; ++i)
        out += Line("") + Line(" if ( aForm." + SubFieldName(names.field, i) + ".selectedIndex == 0 )") +
               Line(" {") +
               Refusal(ctx, "  ", names, "aForm." + SubFieldName(names.field, i), ctx.Item(spValidationEnterAValue)) +
               Line(" }") + Line("");
    return out;
}

std::string ContainerValidation(TZqQuestion4 &question, int codePage)
{
    // Each member is generated with the container's id, so its field, anchor and label are built
    // under the container; a member gets no parentId of its own.
    std::string out;
    for (TZqQuestion4 *member : SubQuestions(question))
        out += GenerateValidationScript(*member, codePage, question.GetID());
    return out;
}
