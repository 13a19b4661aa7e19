#include "addin/addin_object.h"

#include <exception>

#include "addin/addin_module.h"
#include "platform/settings.h"

std::string AddInErrorText(const std::string &message)
{
    return std::string(kAddInName) + " error: the add-in has fired an exception.\r\n" + message;
}

// An error in a handler is told to the user; the host carries on either way. The host is taken
// first: a handler that waits on the program lets the host's events run, and the add-in may be
// disconnected meanwhile.
template <typename Handler> void TtavloInOutlook::Guard(Handler handler)
{
    IAddinHost &host = *m_host;
    try {
        handler();
    } catch (const std::exception &e) {
        host.ShowError(AddInErrorText(e.what()));
    } catch (...) {
        host.ShowError(AddInErrorText("Unknown error."));
    }
}

TtavloInOutlook::TtavloInOutlook(std::shared_ptr<SettingsStore> store) : m_store(std::move(store)) {}

TtavloInOutlook::~TtavloInOutlook()
{
    OnDisconnection();
}

void TtavloInOutlook::OnConnection(IAddinHost &host)
{
    if (m_host)
        OnDisconnection();
    m_host = &host;
    m_bar = &host.CreateCommandBar(TavloCommandBar(), [this](int index) { ButtonClick(index); });
    m_module = std::make_unique<TAddInModule>(host, *m_store, *m_bar);
    Guard([this] { m_module->adxCOMAddInModuleAddInInitialize(); });
}

void TtavloInOutlook::OnDisconnection()
{
    if (!m_host)
        return;
    Guard([this] { m_module->adxCOMAddInModuleAddInFinalize(); });
    m_module.reset();
    m_host->RemoveCommandBar(*m_bar);
    m_bar = nullptr;
    m_host = nullptr;
}

void TtavloInOutlook::OnOptionsPagesAdd(IAddinOptionsPages &pages)
{
    if (m_module)
        Guard([&] { m_module->AddOptionsPage(pages); });
}

void TtavloInOutlook::ButtonClick(int index)
{
    if (!m_module)
        return;
    if (index == 0)
        Guard([this] { m_module->adxTAVLoControls1Click(); });
    else if (index == 1)
        Guard([this] { m_module->adxTAVLoControls0Click(); });
}

