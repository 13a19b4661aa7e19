#pragma once
// The automation calls carried out on the main window.

#include "app/automation/tavlo_auto.h"

class QWidget;
class TfrmMain;

class TMainWindowAutomation : public IAutomationTarget {
public:
    explicit TMainWindowAutomation(TfrmMain &window) : m_window(window) {}

    void Hide() override;
    void NewSurvey() override;
    void Refresh() override;
    void Show() override;
    qint64 WindowHandle() override;

private:
    TfrmMain &m_window;
};

// Makes a window visible, un-minimised (keeping a maximised state) and in front; returns its
// native handle.
qint64 BringWindowToFront(QWidget &window);
