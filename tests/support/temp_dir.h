#pragma once
// A private temporary folder for one test, removed with everything in it when the test ends.

#include <filesystem>
#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    // Full path of a file inside the folder.
    std::string file(const std::string &name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// A folder and another beside it, both made in a private temporary folder: for a folder whose
// files are changed from outside it.
struct FolderBeside {
    FolderBeside();
    TempDir tmp;
    std::filesystem::path folder = tmp.path() / "surveys";
    std::filesystem::path beside = tmp.path() / "beside";
};

// Whole content of a file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::string &path);
// Writes bytes to a file, replacing it; throws std::runtime_error on failure.
void WriteFileBytes(const std::string &path, const std::string &bytes);
