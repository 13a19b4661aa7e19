#pragma once
// A window's progress bar and lock icon, recording what the transfer did to them.

#include <stdexcept>
#include <vector>

#include "engine/transfer/transfer_lease.h"

struct FakeProgressDisplay : IProgressDisplay {
    int position = 0;
    int maximum = 100;
    bool showing = true;
    bool throwing = false;   // SetPosition fails, as a window that is gone would
    std::vector<bool> icon;  // every SetSecureIconVisible call
    int touches = 0;

    int Position() const override { return position; }
    int Maximum() const override { return maximum; }
    bool IsShowing() const override { return showing; }
    void SetPosition(int p) override
    {
        ++touches;
        if (throwing)
            throw std::runtime_error("window gone");
        position = p;
    }
    void SetMaximum(int m) override
    {
        ++touches;
        maximum = m;
    }
    void SetSecureIconVisible(bool visible) override
    {
        ++touches;
        icon.push_back(visible);
    }
};
