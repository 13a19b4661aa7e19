/*
 * Makes a zlib stream of a long run of one byte without ever holding the run. Feed deflates one
 * piece through a fixed block, and DeflatedRun feeds head, run and tail in that order.
 */
#include "tests/support/deflated.h"

#include <zlib.h>

#include <stdexcept>

namespace {

void Feed(z_stream &z, const std::string &plain, int flush, std::string &out)
{
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    unsigned char block[16384];
    // A full block may mean more output is pending, so deflating repeats until a block comes back
    // short with all input taken.
    do {
        z.next_out = block;
        z.avail_out = sizeof block;
        if (deflate(&z, flush) == Z_STREAM_ERROR)
            throw std::runtime_error("deflate failed");
        out.append(reinterpret_cast<char *>(block), sizeof block - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in > 0);
}

} // namespace

std::string DeflatedRun(const std::string &Head, std::uint64_t Count, char Fill, const std::string &Tail)
{
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    std::string out;
    Feed(z, Head, Z_NO_FLUSH, out);
    const std::string piece(1 << 20, Fill);
    for (; Count >= piece.size(); Count -= piece.size())
        Feed(z, piece, Z_NO_FLUSH, out);
    // Count 2621440 gives two 1 MiB pieces in the loop, then these last 524288 bytes; Count 0
    // gives an empty feed here.
    Feed(z, piece.substr(0, static_cast<size_t>(Count)), Z_NO_FLUSH, out);
    Feed(z, Tail, Z_FINISH, out);
    deflateEnd(&z);
    return out;
}
