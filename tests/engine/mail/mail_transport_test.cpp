// Which way mail leaves under each MailTransport setting, as every sender asks it.

#include <gtest/gtest.h>

#include "engine/mail/mail_transport.h"
#include "engine/settings/main_settings.h"

namespace {

TEST(MailTransport, EachSettingHasOneWayOutAndAStrangeValueNone)
{
    struct Case {
        int transport;
        bool mailSession;
        bool smtp;
        bool noMail;
    };
    const Case cases[] = {
        {mtOutlook, true, false, false},
        {mtMapi, true, false, false},
        {mtSmtp, false, true, false},
        {mtManual, false, false, true},
        // What a damaged settings file may hold goes no way at all.
        {-1, false, false, false},
        {4, false, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SendsThroughMailSession(c.transport), c.mailSession) << c.transport;
        EXPECT_EQ(SendsBySmtp(c.transport), c.smtp) << c.transport;
        EXPECT_EQ(SendsNoMail(c.transport), c.noMail) << c.transport;
    }
}

}  // namespace
