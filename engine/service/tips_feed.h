#pragma once
// The tips feed of the main window's left pane: an RSS document whose items become a list of
// links with a short description.

#include <string>
#include <vector>

// One tip of the feed, as the feed holds it.
struct TTipItem {
    std::string Title;
    std::string Link;
    std::string Description;
};

// The items of "/rss/channel/item". Empty when the text is not XML or holds no items.
std::vector<TTipItem> ParseTipsFeed(const std::string &rss);

// The text shown for a title: every "&#39;" (left encoded by the forum) as "'".
std::string TipTitleText(const std::string &title);
// The description shown under a title: the text of its HTML (tags dropped, references such as
// "&#39;" decoded), its first 50 characters, then "...".
std::string TipDescriptionText(const std::string &description);

// One line of the tips page: a link when `Target` is set, else the title alone; for a tip the
// shortened description shown under it (empty for the "View all the tips..." link).
struct TTipsPageEntry {
    std::string Caption;
    std::string Target;  // an http or https address; empty: no link
    std::string Hint;
    std::string Description;
};

// The lines of the tips page, as plain text: the "View all the tips..." link to `allTipsUrl`, then
// per tip its title (as a link with the hint "Tip: " + title when its address is http or https)
// and the shortened description.
std::vector<TTipsPageEntry> TipsPageEntries(const std::vector<TTipItem> &tips, const std::string &allTipsUrl);
