// Reading a host file whole, for shader sources, their includes and the shader cache.
#pragma once

#include <windows.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace zr::d3d11 {

// Reads a whole file, with the status CreateFile would give for one that cannot be opened.
// No more is read than the size the file has when it is opened: a pipe or a device has
// none, so it reads as empty instead of blocking or running on for ever. A file that ends
// before that size (it shrank meanwhile) gives ERROR_HANDLE_EOF; one larger than
// `maxBytes` gives E_OUTOFMEMORY and is not read.
HRESULT ReadWholeFile(const std::filesystem::path& path, size_t maxBytes, std::string* out);

}  // namespace zr::d3d11
