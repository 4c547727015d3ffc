#pragma once

#include "GSRoot/Array.hpp"
#include "GSRoot/UniString.hpp"
#include "InputOutput/File.hpp"

#include <memory>

namespace veltrano::services {

// The texture import: from a package's download address to a library part of the open project. Its
// operations are spread over files by what they work on (the package's files, the library part, the import
// itself); the class holds no data.
class TextureImporter {
public:
    // Copies the files into the folder of the embedded library named by the "/"-separated relative path,
    // making its folders one level at a time, and replaces files of the same name when `overwrite` is set.
    // Answers the host's error code of the last folder level when that is not 0, otherwise that of the
    // copy; an error as well when the project has no embedded library or a folder name would leave it.
    static int CopyImagesToLibrary(const GS::UniString& relativePath,
                                   const GS::Array<std::shared_ptr<IO::File>>& files, bool overwrite);
};

} // namespace veltrano::services
