#pragma once
// Fakes shared by the dialog tests: a scripted web service and a way to answer a modal dialog.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "engine/service/tavlo_service.h"
#include "tests/support/null_service.h"

// Records each call; answers with `person`, or throws `failure` when it is set.
struct FakeTavloService {
    struct Proxy {
        std::string user;
        std::string password;
    };
    std::vector<Proxy> proxies;
    std::vector<std::string> calls; // operation name and its arguments, joined by "|"
    ZqPerson person;
    std::function<void()> failure;  // throws the failure to simulate
    std::function<void()> duringCall; // runs inside the call, as window events would

    class Soap : public NullTavloService {
    public:
        explicit Soap(FakeTavloService &owner) : m_owner(owner) {}
        ZqPerson ZqAccountList() override
        {
            Run("ZqAccountList");
            return m_owner.person;
        }
        ZqPerson ZqRegisterTavloUser(const std::string &email, const std::string &first,
                                     const std::string &last, const std::string &password,
                                     const std::string &hint) override
        {
            Run("ZqRegisterTavloUser|" + email + "|" + first + "|" + last + "|" + password + "|" +
                hint);
            return m_owner.person;
        }
        void ZqResendConfirmationEmail(const std::string &email) override
        {
            Run("ZqResendConfirmationEmail|" + email);
        }
        void ZqSendPasswordHint(const std::string &userId) override
        {
            Run("ZqSendPasswordHint|" + userId);
        }

    private:
        void Run(const std::string &call)
        {
            m_owner.calls.push_back(call);
            if (m_owner.duringCall)
                m_owner.duringCall();
            if (m_owner.failure)
                m_owner.failure();
        }
        FakeTavloService &m_owner;
    };

    // A factory for TfrmRegister.
    auto Factory()
    {
        return [this](const std::string &user, const std::string &password,
                      const TavloSvcSettings &) -> std::unique_ptr<TavloSvcSoap> {
            proxies.push_back({user, password});
            return std::make_unique<Soap>(*this);
        };
    }
};

// Runs `answer` on the next modal dialog once its event loop is running.
inline void WhenModalShown(std::function<void(QWidget *)> answer)
{
    QTimer::singleShot(0, [answer] {
        QWidget *modal = QApplication::activeModalWidget();
        answer(modal);
    });
}
