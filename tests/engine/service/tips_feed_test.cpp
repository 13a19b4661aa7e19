/*
 * Tests the tips feed from its RSS text to the shown page: ParseTipsFeed turns the feed into
 * items, TipTitleText and TipDescriptionText make the texts that are shown, and TipsPageEntries
 * builds the page's rows from the parsed items plus a link to all the tips. The shared kFeed
 * sample has three items chosen to cover escaped entities, markup in a title, a link that is
 * neither http nor https, a long description and an empty one.
 */
#include <string>

#include <gtest/gtest.h>

#include "engine/service/tips_feed.h"

namespace {

// The first title is escaped twice: the XML parser turns &amp;#39; into &#39;, and TipTitleText
// later turns that into an apostrophe. The second item's link is not http or https and its
// description runs past fifty characters; the third has an empty description.
const char *const kFeed = R"(<?xml version="1.0"?>
<rss version="2.0"><channel><title>Tips</title>
<item><title>Don&amp;#39;t forget</title><link>http://forum.example/t1</link>
<description>Thirty characters of text here</description></item>
<item><title>Second &lt;b&gt;bold&lt;/b&gt;</title><link>javascript:alert(1)</link>
<description>A description that is a good deal longer than fifty characters in all</description></item>
<item><title>Third</title><link>https://forum.example/t3</link><description></description></item>
</channel></rss>)";

TEST(TipsFeed, ReadsEveryItem)
{
    const std::vector<TTipItem> tips = ParseTipsFeed(kFeed);
    // One entry per item, in feed order; the channel's own title is not an item.
    ASSERT_EQ(tips.size(), 3u);
    // Parsing undoes only the XML escape, so the parsed title still holds the HTML entity.
    EXPECT_EQ(tips[0].Title, "Don&#39;t forget");
    EXPECT_EQ(tips[0].Link, "http://forum.example/t1");
    EXPECT_EQ(tips[2].Link, "https://forum.example/t3");
}

TEST(TipsFeed, NothingFromBrokenOrEmptyFeeds)
{
    // Text that does not parse, a channel with no items and empty text all give an empty list
    // rather than an error.
    EXPECT_TRUE(ParseTipsFeed("not xml at all").empty());
    EXPECT_TRUE(ParseTipsFeed("<rss><channel/></rss>").empty());
    EXPECT_TRUE(ParseTipsFeed("").empty());
}

TEST(TipsFeed, ShownTexts)
{
    EXPECT_EQ(TipTitleText("Don&#39;t"), "Don't");
    // The three dots are appended even when nothing was cut, so a thirty-character description
    // stays whole and still ends in them.
    EXPECT_EQ(TipDescriptionText("Thirty characters of text here"), "Thirty characters of text here...");
    EXPECT_EQ(TipDescriptionText(std::string(60, 'x')), std::string(50, 'x') + "...");
    // Fifty characters, not bytes: a multi-byte letter is never cut in half.
    std::string accented;
    for (int i = 0; i < 60; ++i)
        accented += "\xC3\xA9";
    // Each repeat is two bytes, so sixty repeats are 120 bytes and fifty characters are the first
    // 100 of them.
    EXPECT_EQ(TipDescriptionText(accented), accented.substr(0, 100) + "...");
    // Descriptions decode entities the way titles do.
    EXPECT_EQ(TipDescriptionText("it&#39;s"), "it's...");
}

TEST(TipsFeed, DescriptionsShowTheTextOfTheirHtml)
{
    // Each description with the text it must show: tags dropped, line and paragraph breaks turned
    // into one space, entities decoded by name, decimal and hex, whitespace runs folded and
    // trimmed, unknown entities and lone ampersands kept as typed, and an unclosed tag at the end
    // dropped.
    const struct {
        const char *description;
        const char *shown;
    } cases[] = {
        {"<b>Bold</b> start", "Bold start..."},
        {"Line one<br/>line two", "Line one line two..."},
        {"<p>First</p><p>Second</p>", "First Second..."},
        {"Fish &amp; chips &lt;3 &quot;now&quot;", "Fish & chips <3 \"now\"..."},
        {"caf&#233; &#x263A;", "caf\xC3\xA9 \xE2\x98\xBA..."},
        {"  spaced \n\t out  ", "spaced out..."},
        {"a &unknown; b & c", "a &unknown; b & c..."},
        {"cut <b", "cut..."},
        // The fifty characters are counted in the text, not in the markup around it.
        {"<a href=\"http://forum.example/very/long/address\">Short</a>", "Short..."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TipDescriptionText(c.description), c.shown) << c.description;
}

// The page is text, never markup: a title's tags are shown as typed, and a link other than http or
// https leaves its title without a link.
TEST(TipsFeed, PageListsTheTipsAsTextAndDropsUnsafeLinks)
{
    // The page starts with a row linking to the whole forum, then has one row per tip, so three
    // tips give four rows.
    const std::vector<TTipsPageEntry> page =
        TipsPageEntries(ParseTipsFeed(kFeed), "http://forum.example/index.php?showforum=16");
    ASSERT_EQ(page.size(), 4u);
    EXPECT_EQ(page[0].Caption, "View all the tips...");
    EXPECT_EQ(page[0].Target, "http://forum.example/index.php?showforum=16");
    EXPECT_EQ(page[0].Hint, "Display all of the tips from our forums");
    EXPECT_EQ(page[0].Description, "");

    EXPECT_EQ(page[1].Caption, "Don't forget");
    EXPECT_EQ(page[1].Target, "http://forum.example/t1");
    // The hint is built from the title as parsed, with its entity still undecoded, while the
    // caption is decoded.
    EXPECT_EQ(page[1].Hint, "Tip: Don&#39;t forget");
    EXPECT_EQ(page[1].Description, "Thirty characters of text here...");

    EXPECT_EQ(page[2].Caption, "Second <b>bold</b>");
    // The javascript link is dropped, so this row has neither a target nor a hint.
    EXPECT_EQ(page[2].Target, "");
    EXPECT_EQ(page[2].Hint, "");
    EXPECT_EQ(page[3].Target, "https://forum.example/t3");
    // An empty description still shows the three dots.
    EXPECT_EQ(page[3].Description, "...");
}

}  // namespace
