#pragma once
// Compressed files for the tests of what a reader does with data that expands a great deal.

#include <cstdint>
#include <string>

// One zlib stream (header and checksum) of Head, Count bytes Fill and Tail, made in pieces so the
// plain text is never held whole: a stream of a few kilobytes can stand for a gigabyte.
std::string DeflatedRun(const std::string &Head, std::uint64_t Count, char Fill, const std::string &Tail);
