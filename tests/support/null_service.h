#pragma once
// A web service that answers every call with nothing and records nothing: the base of the tests'
// scripted services, each of which overrides only the calls it is about.

#include <string>
#include <vector>

#include "engine/service/tavlo_service.h"

class NullTavloService : public TavloSvcSoap {
public:
    ZqPerson ZqAccountList() override { return {}; }
    int ZqPublishTavlo(const std::string &, int) override { return 0; }
    void ZqDeleteTavlo(const std::vector<int> &) override {}
    ZqPerson ZqRegisterTavloUser(const std::string &, const std::string &, const std::string &,
                                 const std::string &, const std::string &) override
    {
        return {};
    }
    void ZqResendConfirmationEmail(const std::string &) override {}
    void ZqSendPasswordHint(const std::string &) override {}
    std::string ZqDownloadTavlo(int) override { return {}; }
    void ZqTavloUpdateCheck(const std::string &, bool &, std::string &, std::string &) override {}
};
