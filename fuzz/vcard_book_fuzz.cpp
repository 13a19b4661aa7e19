// The address book file, read as the address-book window reads it, and one person of it saved
// again as an edit would.

#include "platform/mail_session.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    try {
        const std::vector<MailRecipient> book = ReadVCardAddressBook(text);
        if (book.empty())
            return 0;
        MailRecipient edited = book[size % book.size()];
        edited.displayName = "Edited Name";
        edited.emailAddress = "edited@example.org";
        ReadVCardAddressBook(SaveVCardEntry(text, edited));
    } catch (const std::exception &) {
        // Refused with a message.
    }
    return 0;
}
