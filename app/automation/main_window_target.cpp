/*
 * Carries out each automation call on the main window by calling the matching window action. Show
 * and the standalone BringWindowToFront share one routine that makes the window visible and in
 * front.
 */
#include "app/automation/main_window_target.h"

#include "app/mainwindow/main_window.h"

void TMainWindowAutomation::Hide()
{
    m_window.hide();
}

void TMainWindowAutomation::NewSurvey()
{
    m_window.aNewSurveyExecute();
}

void TMainWindowAutomation::Refresh()
{
    m_window.aRefreshLiveViewExecute();
}

void TMainWindowAutomation::Show()
{
    BringWindowToFront(m_window);
}

qint64 TMainWindowAutomation::WindowHandle()
{
    // winId() creates the native window when it was never shown.
    return qint64(m_window.winId());
}

qint64 BringWindowToFront(QWidget &window)
{
    window.show();
    // Only the minimised bit is cleared and the active bit added, so a maximised window stays
    // maximised.
    if (window.isMinimized())
        window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.raise();
    window.activateWindow();
    return qint64(window.winId());
}
