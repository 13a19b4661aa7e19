#pragma once
// What several fuzz targets share: a private scratch folder for the files a reader needs.

#include <string>

// A folder of this process's own below the temporary folder, made on first use.
const std::string &FuzzScratchFolder();
