#pragma once
// The add-in object the host connects: it builds the module's toolbar in the host, forwards
// button clicks and Options-dialog requests to the module, and shows any error a handler raises
// instead of letting it reach the host.

#include <memory>
#include <string>

#include "addin/addin_host.h"
#include "addin/live_objects.h"

class SettingsStore;
class TAddInModule;

// The text shown for an error raised by one of the add-in's handlers.
std::string AddInErrorText(const std::string &message);

class TtavloInOutlook : public IAddinObject, public IAddinExtensibility {
public:
    // Keeps the toolbar's place in `store`.
    explicit TtavloInOutlook(std::shared_ptr<SettingsStore> store);
    ~TtavloInOutlook() override;
    TtavloInOutlook(const TtavloInOutlook &) = delete;
    TtavloInOutlook &operator=(const TtavloInOutlook &) = delete;

    void OnConnection(IAddinHost &host) override;
    void OnDisconnection() override;
    void OnOptionsPagesAdd(IAddinOptionsPages &pages) override;

    // The module while connected, else null.
    TAddInModule *Module() const { return m_module.get(); }

private:
    void ButtonClick(int index);
    template <typename Handler> void Guard(Handler handler);

    TLiveObject m_live;
    std::shared_ptr<SettingsStore> m_store;
    IAddinHost *m_host = nullptr;
    IAddinCommandBar *m_bar = nullptr;
    std::unique_ptr<TAddInModule> m_module;
};
