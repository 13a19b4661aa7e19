// A reply of the web service, as the SOAP layer reads it: a success, a fault, or anything else.

#include "engine/service/soap.h"

#include <cstdint>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the HTTP status: the usual success and fault codes, or any other.
    static const long statuses[] = {200, 500, 400, 404, 302, 0};
    SoapHttpReply reply;
    reply.Status = statuses[data[0] % (sizeof statuses / sizeof statuses[0])];
    reply.Body.assign(reinterpret_cast<const char *>(data) + 1, size - 1);
    try {
        ParseSoapReply(reply);
    } catch (const std::exception &) {
        // Refusing a reply with a message is what a hostile reply should get.
    }
    return 0;
}
