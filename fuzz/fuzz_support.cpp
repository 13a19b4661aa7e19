/*
 * Gives the fuzz targets one scratch folder per process, which is removed with everything in it at
 * exit.
 */
#include "fuzz/fuzz_support.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace {

struct Scratch {
    std::string path;
    Scratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavlo-fuzz-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in place, so it needs a writable, null-terminated copy of
        // the pattern.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!::mkdtemp(name.data()))
            throw std::runtime_error("cannot make a scratch folder");
        path = name.data();
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

const std::string &FuzzScratchFolder()
{
    static Scratch scratch;
    return scratch.path;
}
