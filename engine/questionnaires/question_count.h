#pragma once
// How many questions count against the account's limit.

class TZqSurvey4;

// Questions of the document that count against the account's limit (all but HTML headers).
int CountQuestions(TZqSurvey4 &survey);
