// The account window against the loopback service: whatever account it hands back must be one the
// service accepts on the next call, which is what every window does with the stored account.

#include <gtest/gtest.h>

#include <ostream>

#include <QCheckBox>
#include <QLineEdit>

#include "app/dialogs/registration.h"
#include "engine/service/tavlo_service.h"
#include "tests/platform/qt/fake_prompter.h"
#include "tests/support/qt_app.h"
#include "tests/support/service_double.h"

namespace {

struct AccountCase {
    const char *what;
    int page;
};

void PrintTo(const AccountCase &c, std::ostream *os)
{
    *os << c.what;
}

class AccountRoundTripTest : public ::testing::TestWithParam<AccountCase> {
protected:
    AccountRoundTripTest()
    {
        TestApplication();
        ServiceDouble::Account known;
        known.Email = "known@example.com";
        known.Password = "known-pw";
        known.FirstName = "Kim";
        known.LastName = "Known";
        service.AddAccount(known);
    }

    TavloSvcSettings Settings() const
    {
        TavloSvcSettings s;
        s.ServiceUrl = service.BaseUrl();
        return s;
    }

    ServiceDouble service;
    FakePrompter prompter;
};

TEST_P(AccountRoundTripTest, ReturnedAccountIsAcceptedByTheNextCall)
{
    TfrmRegister form(Settings());
    form.show();
    form.SetPageIndex(GetParam().page);
    if (GetParam().page == rpRegister) {
        form.eRegFirstName->setText("Ann");
        form.eRegLastName->setText("Lee");
        form.eRegEmail->setText("ann@example.com");
        form.eRegPassword->setText("ann-pw");
        form.eRegConfirmPassword->setText("ann-pw");
        form.cbReadTerms->setChecked(true);
    } else {
        form.eLoginEmail->setText("known@example.com");
        form.eLoginPassword->setText("known-pw");
    }
    form.btnOKClick();
    ASSERT_EQ(form.result(), QDialog::Accepted);

    // What the main window stores and every later proxy sends in its header.
    TavloSvcSettings stored = Settings();
    stored.Account = form.Account;
    ZqPerson person;
    ASSERT_NO_THROW(person = CreateTavloSvcProxy("", "", stored)->ZqAccountList())
        << "stored account: " << stored.Account.Email;
    EXPECT_EQ(person.FirstName, form.Account.FirstName);
}

INSTANTIATE_TEST_SUITE_P(Pages, AccountRoundTripTest,
                         ::testing::Values(AccountCase{"SignUp", rpRegister},
                                           AccountCase{"LogIn", rpLogin}),
                         [](const auto &info) { return std::string(info.param.what); });

} // namespace
