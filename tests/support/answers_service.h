#pragma once
// A running service double with the account "owner@example.org" / "pw", for the tests that fetch
// its answers page through the transfer.

#include <string>

#include <gtest/gtest.h>

#include "platform/transfer.h"
#include "tests/support/service_double.h"

class AnswersServiceTest : public ::testing::Test {
protected:
    ServiceDouble service;

    void SetUp() override
    {
        service.AddAccount("owner@example.org", "pw");
        // Stopping the double before its listener runs can hang; one request proves it runs.
        HttpRequest warmUp;
        warmUp.url = service.BaseUrl() + "warm-up";
        PerformHttp(warmUp);
        service.ClearRequests();
    }

    // The answers page of the account's questionnaire `id`.
    std::string AnswersUrl(int id = 7) const
    {
        return service.BaseUrl() + "zqb.dll/ZqGetResults?userid=owner@example.org&password=pw&surveyid=" +
               std::to_string(id);
    }
};
