#pragma once
// A document to build questions in for the validation-script tests, with one-line setters for
// the properties the checks read.

#include <string>
#include <vector>

#include "foundation/date_stamps.h"
#include "questionnaire/validation_script.h"
#include "tests/questionnaire/model_fixture.h"

constexpr int kLatin1 = 28591;

class ChecksTest : public ModelTest {
public:
    // A question of Style with the given count of responses (made the editor's way).
    TZqQuestion4 *AddWith(TZqQStyle style, int responses = 0, TZqQuestionList4 *list = nullptr)
    {
        TZqQuestion4 *q = AddQuestion(list ? list : Questions(), style);
        for (int i = 0; i < responses; ++i)
            AddResponse(q, "choice " + std::to_string(i));
        return q;
    }
    static TZqQuestion4 *Required(TZqQuestion4 *q)
    {
        q->SetBoolean(qpAnswerRequired, true);
        return q;
    }
    static void SetDate(TZqQuestion4 *q, int index, int y, int m, int d)
    {
        q->SetDateTime(index, EncodeDate(y, m, d));
    }
    // The checks of a top-level question after the document was numbered, as the page does.
    std::string Checks(TZqQuestion4 *q)
    {
        m_survey->AssignDisplayIDs();
        return GenerateValidationScript(*q, kLatin1, -1);
    }
};

// Lines joined as the generators write them: each followed by CR LF.
inline std::string Lines(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &l : lines)
        out += l + "\r\n";
    return out;
}
