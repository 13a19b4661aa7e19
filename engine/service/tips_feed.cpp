/*
 * Turns the tips RSS text into the lines of the tips page: ParseTipsFeed pulls title, link and
 * description from each item, and TipsPageEntries shapes each one with TipTitleText,
 * TipDescriptionText and the http/https test of IsWebAddress, after a fixed first line. No state
 * is shared; every function works only on its arguments.
 */
#include "engine/service/tips_feed.h"

#include "foundation/text_utils.h"
#include "foundation/utf8.h"
#include "foundation/xml_dom.h"


namespace {

std::string ReplaceAll(std::string text, const std::string &from, const std::string &to)
{
    // The search resumes after the inserted text, so a `to` that contains `from` is not matched
    // again; e.g. replacing "a" with "aa" in "a" gives "aa" and the loop stops.
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

bool IsWebAddress(const std::string &link)
{
    auto startsWith = [&](const char *prefix) {
        const std::string p(prefix);
        if (link.size() < p.size())
            return false;
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(link[i])) != p[i])
                return false;
        }
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

}  // namespace

std::vector<TTipItem> ParseTipsFeed(const std::string &rss)
{
    std::vector<TTipItem> tips;
    XmlDocumentPtr doc = CreateDOMDocument();
    if (!doc->LoadXML(rss))
        return tips;
    // The path is absolute, so items outside rss/channel are ignored; each field is read with ""
    // passed as its fallback.
    for (const XmlNode &item : doc->DocumentElement().SelectNodes("/rss/channel/item")) {
        TTipItem tip;
        tip.Title = GetXMLValue(item, "title", "");
        tip.Link = GetXMLValue(item, "link", "");
        tip.Description = GetXMLValue(item, "description", "");
        tips.push_back(std::move(tip));
    }
    return tips;
}

std::string TipTitleText(const std::string &title)
{
    return ReplaceAll(title, "&#39;", "'");
}

std::string TipDescriptionText(const std::string &description)
{
    // Count characters, not bytes, so a cut never splits a UTF-8 sequence.
    std::u16string wide = DecodeUTF8(HtmlToPlainText(description));
    std::u16string cut;
    int chars = 0;
    // `chars` counts UTF-16 units, but a high surrogate takes its low half along, so a character
    // outside the basic plane counts once and is never split; "..." is appended even when nothing
    // was cut.
    for (std::size_t i = 0; i < wide.size() && chars < 50; ++i, ++chars) {
        cut += wide[i];
        if (wide[i] >= 0xD800 && wide[i] < 0xDC00 && i + 1 < wide.size())
            cut += wide[++i];
    }
    return EncodeUTF8(cut) + "...";
}

std::vector<TTipsPageEntry> TipsPageEntries(const std::vector<TTipItem> &tips, const std::string &allTipsUrl)
{
    std::vector<TTipsPageEntry> entries;
    entries.reserve(tips.size() + 1);
    entries.push_back({"View all the tips...", allTipsUrl, "Display all of the tips from our forums", ""});
    for (const TTipItem &tip : tips) {
        // A link the desktop would hand to some other program is not offered.
        const std::string target = IsWebAddress(tip.Link) ? tip.Link : std::string();
        entries.push_back({TipTitleText(tip.Title), target, target.empty() ? std::string() : "Tip: " + tip.Title,
                           TipDescriptionText(tip.Description)});
    }
    return entries;
}
