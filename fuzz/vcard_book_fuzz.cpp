// The address book file, read as the address-book window reads it, and one person of it saved
// again as an edit would; read once more, the book must show that edit and nothing else changed.

#include "platform/mail_session.h"

#include <cstdint>
#include <cstdlib>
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
        const size_t index = size % book.size();
        MailRecipient edited = book[index];
        edited.displayName = "Edited Name";
        edited.emailAddress = "edited@example.org";
        const std::vector<MailRecipient> after = ReadVCardAddressBook(SaveVCardEntry(text, edited));
        // Only the edited person may change: a save that lands on another card, on none, or
        // beside the line that is shown loses the user's work without a word.
        if (after.size() != book.size())
            std::abort();
        for (size_t i = 0; i < book.size(); ++i) {
            const MailRecipient &want = i == index ? edited : book[i];
            if (after[i].entryId != want.entryId || after[i].displayName != want.displayName ||
                after[i].emailAddress != want.emailAddress)
                std::abort();
        }
    } catch (const std::exception &) {
        // Refused with a message.
    }
    return 0;
}
