#pragma once
// Answer field names ("zqb" + ids) and the columns each question answers into, the record the
// document's field cache keeps per resolved name, the answers-import counters, and the text
// routines used on a finished page.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text_utils.h"  // HTMLEncode, which the page routines use with these

class TZqQuestion4;

// The ids of a field name; -1 where a part is absent.
struct TZqFieldIds {
    int QuestionId = -1;
    int SubId1 = -1;
    int SubId2 = -1;
};

// What every answer field name starts with.
inline constexpr char kAnswerFieldPrefix[] = "zqb";
// The field the answerer's e-mail address is typed into, on the page and in the answers.
inline constexpr char kEmailAddressField[] = "zqbemailaddress";

// The field names every answer travels and is stored under; the page's stylesheet writes the
// same names into its form. A top-level question answers under kAnswerFieldPrefix + its id.
std::string QuestionFieldName(int questionId);
// A part of the question answering under Field: a choice of a multiple-select question, a
// matrix row and a row's choice, a data block's field, a container's member, a rank position.
std::string SubFieldName(const std::string &field, int subId);
// The text typed beside "Other".
std::string OtherFieldName(const std::string &field);
// The comment box under a question.
std::string CommentFieldName(const std::string &field);

// Takes "zqb12_3_4" apart into 12, 3, 4. The "zqb" prefix is recognised in any letter case;
// every non-digit starts a new group, so "zqb12__5" gives 12, -1, 5. A group too long for an
// integer reads as -1.
TZqFieldIds ParseFieldName(const std::string &name);

// One resolved field name, kept in the document's field cache.
struct TZqQuestionCache {
    std::string Name;
    int QuestionId = -1;
    int SubId1 = -1;
    int SubId2 = -1;
    TZqQuestion4 *Question = nullptr; // not owned
};

// Counters of the last answers import.
struct TZqAddResults4 {
    int32_t Added = 0;
    int32_t DupEmail = 0;
    int32_t DupIp = 0;
    int32_t IpBlocked = 0;
    int32_t DupUniqueId = 0;
    int32_t NoRemoteAddr = 0;
    int32_t Errors = 0;

    // All counters back to 0.
    void Reset();
};

// What an answer column holds.
enum TZqAnswerColumnKind {
    ackText,    // text of at most Size bytes of UTF-8
    ackMemo,    // text without a limit
    ackDate,
    ackFloat,
    ackInteger,
};

// One answer column of a question: the field it is stored and sent under, what it holds, and
// its title in the answers export.
struct TZqAnswerColumn {
    std::string FieldName;
    TZqAnswerColumnKind Kind = ackText;
    int Size = 0;      // bytes, for ackText only
    std::string Title; // unquoted
    // False for columns the answers table does not keep (data-block fields of a style without
    // an answer column); they still have a title and an empty cell.
    bool Stored = true;
};

// Order of a question's columns: the answers export's titles, or the answers table's schema.
// Both orders hold exactly the same columns.
enum TZqColumnOrder { coExport, coTable };

// The answer columns of one question, in the order asked for. This one walk is the source of
// the export header, the export cells and the answers table's columns.
std::vector<TZqAnswerColumn> GetAnswerColumns(TZqQuestion4 &question, TZqColumnOrder order);

// Form encoding of bytes: letters, digits and * @ . _ - $ ! ' ( ) kept, space to "+", every
// other byte as "%" and two upper-case hex digits.
std::string HTTPEncode(const std::string &s);

// Puts a hidden form field before every "</form" (any letter case) of the page; name and value
// are HTML-escaped, so callers pass them unescaped. An empty page stays empty. Raises Exception
// "InsertHiddenInput failed ( Name: \"<name>\" Err: <reason>)".
void InsertHiddenInput(std::string &page, const std::string &name, const std::string &value);
