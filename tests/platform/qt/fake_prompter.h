#pragma once
// A message prompter for tests: records every box and answers with a chosen button.

#include "platform/qt/message_boxes.h"

#include <functional>
#include <string>
#include <vector>

class FakePrompter : public IMessagePrompter {
public:
    struct Call {
        std::u16string text;
        std::u16string caption;
        unsigned flags;
    };

    FakePrompter() { SetMessagePrompter(this); }
    ~FakePrompter() override { SetMessagePrompter(nullptr); }

    int ShowMessageBox(const std::u16string &text, const std::u16string &caption, unsigned flags) override
    {
        calls.push_back({text, caption, flags});
        if (whenShown)
            whenShown(calls.back());
        return answer;
    }

    std::vector<Call> calls;
    int answer = idOK;
    // Looks at the program while the box is up, before it is answered.
    std::function<void(const Call &)> whenShown;
};
