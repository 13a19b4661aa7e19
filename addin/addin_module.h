#pragma once
// The add-in module: the "tavlo" toolbar in every explorer window of the mail client, its two
// buttons that drive the program through its automation interface, the remembered place of the
// toolbar, and the "tavlo" page of the Options dialog.

#include <memory>
#include <string>
#include <vector>

#include "addin/addin_host.h"

class AutomationClient;
class SettingsStore;

// Identity of the add-in and of its Options page.
extern const char *const kAddInName;          // "tavloInOutlook"
extern const char *const kAddInProgId;        // "tavloOutlookAddIn.tavloInOutlook"
extern const char *const kAddInClassId;
extern const char *const kOptionsPageProgId;  // "tavloOutlookAddIn.tavloOptions"
// kOptionsPageClassId: platform/addin_keys.h, where the program finds it too.
// The add-in's own settings key, which also holds the toolbar's place.
extern const char *const kAddInKey;

// The toolbar "tavlo": button 0 shows the program, button 1 starts a new questionnaire.
TadxOlExplorerCommandBar TavloCommandBar();

class TAddInModule {
public:
    // Works on `bar` (built by the host from TavloCommandBar) and keeps the bar's place in
    // kAddInKey of `store`; both must outlive the module.
    TAddInModule(IAddinHost &host, SettingsStore &store, IAddinCommandBar &bar);
    ~TAddInModule();
    TAddInModule(const TAddInModule &) = delete;
    TAddInModule &operator=(const TAddInModule &) = delete;

    // The add-in has connected: restore the bar's place and follow the explorer windows.
    void adxCOMAddInModuleAddInInitialize();
    // The add-in is disconnecting: let go of the program and stop following the windows.
    void adxCOMAddInModuleAddInFinalize();

    // Button "tavlo": bring the program's main window up.
    void adxTAVLoControls1Click();
    // Button "New Questionnaire": start a new questionnaire in the program.
    void adxTAVLoControls0Click();

    // Adds the "tavlo" page to the Options dialog.
    void AddOptionsPage(IAddinOptionsPages &pages);

    void OnNewExplorer(IAddinExplorer &explorer);
    // Reads the four stored values into the bar; a missing or unusable value keeps the bar's own.
    void RestoreCommandBarPosition(IAddinCommandBar &bar);
    // Stores the bar's Position, Left, Top and RowIndex.
    void SaveCommandBarPosition(IAddinCommandBar &bar);

    // Whether the module is bound to the program (after the first click until finalisation).
    bool HasProgram() const { return m_program != nullptr; }

private:
    struct ExplorerWrapper;

    void OnExplorerClose(ExplorerWrapper *wrapper);
    AutomationClient &GetProgram();

    IAddinHost &m_host;
    SettingsStore &m_store;
    IAddinCommandBar &m_bar;
    std::vector<std::unique_ptr<ExplorerWrapper>> m_explorerWrappers;
    std::unique_ptr<IAddinEventLink> m_explorersWrapper; // new-explorer subscription
    std::unique_ptr<AutomationClient> m_program;
};
