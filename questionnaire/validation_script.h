#pragma once
// The browser script that checks a form page before it is sent: the page script skeleton, the
// library of check functions, the e-mail check, and the checks each question contributes to
// ValidateSurvey.
//
// Field and anchor names the checks refer to (the question stylesheet must render the same):
//   top-level question N            fields "zqbN" (+ "_r" per check box, "_n" per rank list),
//                                   anchor "QuestionN"
//   field S of data block B          field "zqbB_S", anchor "QuestionB"
//   row R of matrix M                field "zqbM_R" (+ "_c" per check box), anchor "QuestionM"
//   member N of container C          fields "zqbC_N..." as for a top-level question,
//                                    anchor "QuestionC_N"
//   row R of matrix M in container C field "zqbC_M_R" (+ "_c"), anchor "QuestionC" for one
//                                    choice, "QuestionC_M" for check boxes
// Every text the checks show comes from the document's language items (a new document's text
// where the document has none) and is escaped for a script string, so quotes, line breaks or
// "</script>" in a text cannot break the page.

#include <string>

class TZqQuestion4;
class TZqSurvey4;

// Language item (UTF-8) converted to the page code page; characters the code page cannot hold
// become "?". Code pages 65001 and 65000 give UTF-8 and UTF-7.
std::string PlainConvert(const std::string &utf8, int codePage);

// Text (UTF-8) as the inside of a double-quoted script string: backslash, both quotes, line
// breaks and other control characters, U+2028/U+2029 and the "<" of "</" and "<!" are written as
// escapes, so the result can sit in a script block of an HTML page.
std::string EscapeScriptString(const std::string &utf8);

// The page script that goes in place of "</head>": begins with CR LF, ends with "</head>" CR LF,
// and holds the placeholders "<!--ZQBVALIDATIONSCRIPT-->" and "<!--ZQBVALIDATION-->".
std::string PageScriptSkeleton();
// The check functions and their globals, for "<!--ZQBVALIDATIONSCRIPT-->"; begins with CR LF.
// Besides the checks it holds ShowFieldError( fields, message ), which every refusing check
// calls after its alert: the fields are marked aria-invalid, described by the message placed
// beside them, and the first one takes the focus; the mark goes when the respondent changes one
// of them.
std::string ValidationLibraryScript();
// The check of the answerer's e-mail field "zqbemailaddress" (anchor "ZqEmailAddress"), appended
// after the question checks on the last page when one answer per e-mail address is asked for.
std::string EmailValidationScript(const TZqSurvey4 &survey, int codePage);

// The checks of one question for ValidateSurvey, possibly "". ContainerId is -1 for a top-level
// question, else the id of the container holding it. Reads the document and never changes it.
// Raises EConvertError when a count, bound or sum is not a number.
std::string GenerateValidationScript(TZqQuestion4 &question, int codePage, int containerId);

// The generators behind GenerateValidationScript. ParentId is the enclosing data block or
// matrix (-1: none); Outer is the container enclosing the question or its parent (-1: none).
std::string TextValidation(TZqQuestion4 &question, int codePage, int parentId, int outer = -1);
std::string NumericValidation(TZqQuestion4 &question, int codePage, int parentId, int outer = -1);
std::string DateValidation(TZqQuestion4 &question, int codePage, int parentId, int outer = -1);
std::string SingleSelectValidation(TZqQuestion4 &question, int codePage, int parentId, int outer);
std::string MultipleSelectValidation(TZqQuestion4 &question, int codePage, int parentId, int outer);
std::string MatrixValidation(TZqQuestion4 &question, int codePage, int outer);
std::string DataBlockValidation(TZqQuestion4 &question, int codePage, int outer = -1);
std::string RankOrderValidation(TZqQuestion4 &question, int codePage, int outer = -1);
std::string ContainerValidation(TZqQuestion4 &question, int codePage);
