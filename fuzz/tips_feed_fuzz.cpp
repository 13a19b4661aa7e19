// The tips feed (RSS), read and turned into the left pane's page as the main window does.

#include "engine/service/tips_feed.h"

#include <cstdint>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string rss(reinterpret_cast<const char *>(data), size);
    try {
        TipsPageEntries(ParseTipsFeed(rss), "https://example.org/tips");
    } catch (const std::exception &) {
        // Refused with a message.
    }
    return 0;
}
