#pragma once
// Small questionnaires for the page and rendering tests, built through the model's own API, and
// the path of the source tree's templates folder.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "questionnaire/question.h"
#include "questionnaire/survey.h"

namespace page_fixture {

// The source tree's Templates folder with a trailing "/": from TAVLO_SOURCE_DIR when the test
// environment sets it, else found from this file's own place in the tree.
inline std::string TemplatesDir()
{
    if (const char *source = std::getenv("TAVLO_SOURCE_DIR"); source && *source)
        return std::string(source) + "/Templates/";
    const std::filesystem::path here(__FILE__);
    return (here.parent_path().parent_path().parent_path() / "Templates").string() + "/";
}

inline std::string StylesheetPath()
{
    return TemplatesDir() + "QuestionRendering.xslt";
}

// A free-standing question of Style with Text and the given responses.
inline std::unique_ptr<TZqQuestion4> MakeQuestion(TZqQStyle style, const std::string &text,
                                                  const std::vector<std::string> &responses = {})
{
    auto q = TZqQuestion4::CreateNew();
    q->SetStyle(style);
    q->SetLanguageString(qpHtmlText, text);
    for (const std::string &r : responses) {
        auto response = TZqResponse4::CreateNew();
        response->SetLanguageString(rpHtmlText, r);
        q->GetResponses()->Add(*response);
    }
    return q;
}

// Appends Prototype to List and returns the list's copy.
inline TZqQuestion4 *Append(TZqQuestionList4 &list, const TZqQuestion4 &prototype)
{
    return list.GetQuestion(list.Add(prototype));
}

// Adds one question of every kind the page shows, with settings that make every check appear.
// Ids 0..16 at top level; the container (id 15) holds members numbered from 0 again, so
// member ids collide with top-level ids on purpose.
inline void AddEveryStyle(TZqSurvey4 &survey)
{
    TZqQuestionList4 &list = *survey.GetQuestions();
    const std::vector<std::string> abc = {"Alpha", "Beta", "Gamma"};

    auto single = MakeQuestion(qsSingleSelect, "Pick one", abc); // 0
    single->SetBoolean(qpAnswerRequired, true);
    single->SetBoolean(qpIncludeOther, true);
    single->SetBoolean(qpIncludeComment, true);
    Append(list, *single);
    auto horizontal = MakeQuestion(qsSingleSelect, "Across", abc); // 1
    horizontal->SetLayout(qlHorizontal);
    horizontal->SetBoolean(qpAnswerRequired, true);
    Append(list, *horizontal);
    auto pull = MakeQuestion(qsSingleSelect, "Pull down", abc); // 2
    pull->SetLayout(qlPullDown);
    pull->SetBoolean(qpAnswerRequired, true);
    pull->SetBoolean(qpIncludeOther, true);
    Append(list, *pull);
    auto multi = MakeQuestion(qsMultipleSelect, "Pick some", abc); // 3
    multi->SetBoolean(qpAnswerRequired, true);
    multi->SetBoolean(qpIncludeOther, true);
    multi->SetInteger(qpColumnCount, 2);
    multi->SetInteger(qpMultiselectCountRequired, 2);
    multi->SetInteger(qpMultiselectCountStyle, 2);
    Append(list, *multi);
    auto text = MakeQuestion(qsText, "Code"); // 4
    text->SetInteger(qpLength, 40);
    text->SetString(qpInputMask, "999");
    text->SetBoolean(qpAnswerRequired, true);
    Append(list, *text);
    auto essay = MakeQuestion(qsText, "Essay"); // 5
    essay->SetBoolean(qpAnswerRequired, true);
    Append(list, *essay);
    auto date = MakeQuestion(qsDate, "When"); // 6
    date->SetBoolean(qpAnswerRequired, true);
    Append(list, *date);
    auto number = MakeQuestion(qsNumeric, "How many"); // 7
    number->SetInteger(qpMinValue, 1);
    number->SetInteger(qpMaxValue, 5);
    Append(list, *number);
    auto hidden = MakeQuestion(qsHidden, ""); // 8
    hidden->SetString(qpDataValue, "campaign");
    Append(list, *hidden);
    Append(list, *MakeQuestion(qsHtmlHeader, "<h3>Section</h3>")); // 9

    auto addMatrix = [&](TZqQuestionList4 &target, const std::string &title, bool multiple, bool pullDown) {
        auto m = MakeQuestion(qsMatrix, title, abc);
        if (multiple)
            m->SetValue("matrix_type[1]", "mtMultipleSelect", true, true);
        if (pullDown)
            m->SetLayout(qlPullDown);
        TZqQuestion4 *added = Append(target, *m);
        for (const char *rowText : {"Row one", "Row two"}) {
            auto row = MakeQuestion(qsSingleSelect, rowText, abc);
            row->SetBoolean(qpAnswerRequired, true);
            if (multiple) {
                row->SetInteger(qpMultiselectCountRequired, 1);
                row->SetInteger(qpMultiselectCountStyle, 2);
            }
            Append(*added->GetSubQuestions(), *row);
        }
        return added;
    };
    addMatrix(list, "Grid one", false, false); // 10
    addMatrix(list, "Grid many", true, false); // 11
    addMatrix(list, "Grid pull", false, true); // 12

    auto addBlock = [&](TZqQuestionList4 &target) {
        TZqQuestion4 *block = Append(target, *MakeQuestion(qsDataBlock, "Block"));
        block->SetBoolean(qpEnableSum, true);
        auto field = MakeQuestion(qsText, "Name");
        field->SetBoolean(qpAnswerRequired, true);
        field->SetInteger(qpLength, 20);
        Append(*block->GetSubQuestions(), *field);
        auto born = MakeQuestion(qsDate, "Born");
        Append(*block->GetSubQuestions(), *born);
        auto count = MakeQuestion(qsNumeric, "Count");
        count->SetInteger(qpMaxValue, 9);
        Append(*block->GetSubQuestions(), *count);
        return block;
    };
    addBlock(list); // 13

    auto rank = MakeQuestion(qsRankOrder, "Rank these", abc); // 14
    rank->SetInteger(qpLength, 3);
    rank->SetBoolean(qpAnswerRequired, true);
    Append(list, *rank);

    TZqQuestion4 *box = Append(list, *MakeQuestion(qsContainer, "Group")); // 15
    TZqQuestionList4 &members = *box->GetSubQuestions();
    Append(members, *text);       // member 0
    Append(members, *single);     // member 1
    Append(members, *multi);      // member 2
    addMatrix(members, "Inner grid", false, false); // member 3
    addMatrix(members, "Inner many", true, false);  // member 4
    addBlock(members);            // member 5
    Append(members, *rank);       // member 6

    Append(list, *MakeQuestion(qsPageBreak, "")); // 16
}

} // namespace page_fixture
