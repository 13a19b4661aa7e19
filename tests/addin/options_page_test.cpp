// The "tavlo" page of the Options dialog: nothing to apply, and the web link's hover and click.

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QEvent>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

#include <stdexcept>

#include "addin/options_page.h"
#include "tests/addin/addin_test_support.h"
#include "tests/support/text_fits.h"

namespace {

// Fixture building the Options page with no parent widget. It uses a URL opener that records the
// address instead of starting a browser.
class OptionsPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        // The second constructor argument is what the page calls to open its web link. Recording
        // the URL lets the click test check it without side effects.
        page = std::make_unique<TtavloOptions>(nullptr, [this](const std::string &url) { opened.push_back(url); });
    }

    // The link is found by object name and is null if that name changes; the hover test asserts
    // this before using it.
    QLabel *Link() const { return page->findChild<QLabel *>(QStringLiteral("lblWebSite")); }

    // Sends a synthetic event to the link label. Mouse and enter events need positions, so a plain
    // QEvent is built only for the other types, such as Leave.
    void Send(QEvent::Type type) const
    {
        if (type == QEvent::MouseButtonRelease) {
            // A left-button release at (2, 2), inside the label. The buttons still held after a
            // release are NoButton.
            QMouseEvent release(type, QPointF(2, 2), QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            // sendEvent delivers the event synchronously, so the effect can be checked on the next
            // line.
            QCoreApplication::sendEvent(Link(), &release);
        } else if (type == QEvent::Enter) {
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QCoreApplication::sendEvent(Link(), &enter);
        } else {
            QEvent event(type);
            QCoreApplication::sendEvent(Link(), &event);
        }
    }

    std::vector<std::string> opened;
    std::unique_ptr<TtavloOptions> page;
};

TEST_F(OptionsPageTest, VisitingAndApplyingChangesNothing)
{
    // Both outputs start with non-empty values, to show that GetPageInfo overwrites them rather
    // than leaving them alone.
    std::string helpFile = "x";
    int helpContext = 5;
    page->GetPageInfo(helpFile, helpContext);
    EXPECT_EQ(helpFile, "");
    EXPECT_EQ(helpContext, 0);

    // The page has nothing to edit: it is not dirty after being shown, and Apply leaves it that
    // way.
    page->show();
    EXPECT_FALSE(page->Dirty());
    page->Apply();
    EXPECT_FALSE(page->Dirty());
}

TEST_F(OptionsPageTest, LinkLosesItsUnderlineAfterTheFirstHover)
{
    ASSERT_NE(Link(), nullptr);
    // The underline stays while the pointer is over the link and is dropped once it leaves.
    EXPECT_TRUE(Link()->font().underline());
    Send(QEvent::Enter);
    EXPECT_TRUE(Link()->font().underline());
    Send(QEvent::Leave);
    EXPECT_FALSE(Link()->font().underline());
}

TEST_F(OptionsPageTest, ClickOpensTheSiteFromTheLinksTooltip)
{
    Send(QEvent::MouseButtonRelease);
    ASSERT_EQ(opened.size(), 1u);
    // The address opened is the link's tooltip; the visible text shows only the host part.
    EXPECT_EQ(opened[0], kTavloWebSite);
    EXPECT_EQ(Link()->toolTip().toStdString(), kTavloWebSite);
    EXPECT_EQ(Link()->text().toStdString(), kTavloWebSiteHost);
}

TEST_F(OptionsPageTest, BrowserThatFailsIsIgnored)
{
    // An opener that throws stands in for a desktop with no browser.
    TtavloOptions failing(nullptr, [](const std::string &) { throw std::runtime_error("no browser"); });
    // lblWebSiteClick is called directly, and the exception must not get out of it.
    EXPECT_NO_THROW(failing.lblWebSiteClick());
}

} // namespace

namespace {

TEST(OptionsPageLayout, EveryTextFitsAndTheRuleFollowsTheHeading)
{
    TestApplication();
    // The same checks run at the normal font and at one and a half times its size.
    for (double scale : {1.0, 1.5}) {
        // A fresh page for each scale, so no layout is carried over from the previous size.
        TtavloOptions page(nullptr, [](const std::string &) {});
        QFont font = page.font();
        font.setPointSizeF(font.pointSizeF() * scale);
        page.setFont(font);
        page.show();
        // Lets the layout settle after show before positions and clipping are measured.
        QApplication::processEvents();
        // ClippedTexts lists every text in the page that does not fit its widget; an empty list
        // means all fit.
        EXPECT_EQ(ClippedTexts(&page), QStringList()) << "scale " << scale;
        const QWidget *heading = page.findChild<QLabel *>(QStringLiteral("Label1"));
        const QWidget *rule = page.findChild<QWidget *>(QStringLiteral("Bevel1"));
        ASSERT_TRUE(heading && rule);
        // The rule starts to the right of the heading and overlaps it vertically: its top is above
        // the heading's bottom and its bottom is below the heading's top.
        EXPECT_GT(rule->x(), heading->geometry().right()) << "scale " << scale;
        EXPECT_LT(rule->y(), heading->geometry().bottom()) << "scale " << scale;
        EXPECT_GT(rule->geometry().bottom(), heading->y()) << "scale " << scale;
    }
}

}  // namespace
