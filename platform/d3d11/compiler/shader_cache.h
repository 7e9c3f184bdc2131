// The persistent shader cache: containers of earlier compilations, kept under the user's
// cache folder ($XDG_CACHE_HOME, else ~/.cache, then zerrick/shaders), so that a program
// compiling the same shaders at every start compiles them once.
//
// An entry is one file named after a hash of its key. The key holds everything a
// container depends on: the compiler's version, the source and its name, the entry point,
// the profile, the flags and the defines. Byte layout, little-endian:
//   magic, format version, key length, container length   32-bit words
//   the key bytes, then the container bytes
//   a 64-bit FNV-1a checksum of everything before it
// An entry that is damaged, truncated or made for another key reads as absent, and the
// compilation that follows writes it again. Entries are written to a temporary file and
// renamed into place, so a reader never sees half of one. ZR_SHADER_CACHE=off in the
// environment turns the cache off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zr::d3d11 {

struct ShaderCacheKey {
  std::string_view source;
  std::string_view sourceName;
  std::string_view entryPoint;
  std::string_view target;
  uint32_t flags = 0;
  std::string_view defines;  // the preamble the defines and flags became
};

// The cache folder, or an empty path when the cache is off or there is no home.
std::filesystem::path ShaderCacheFolder();

// The key's bytes as an entry holds them.
std::string EncodeShaderCacheKey(const ShaderCacheKey& key);

// The entry file for an encoded key in `folder`.
std::filesystem::path ShaderCacheEntryPath(const std::filesystem::path& folder, std::string_view encodedKey);

// Checks an entry's bytes against the encoded key it should hold and copies out its
// container, which must pass ParseShaderContainer. False on any mismatch.
bool ParseShaderCacheEntry(const void* data, size_t size, std::string_view encodedKey, std::vector<uint8_t>* container);

// The entry's bytes for `container` under `encodedKey`.
std::vector<uint8_t> SerializeShaderCacheEntry(std::string_view encodedKey, const std::vector<uint8_t>& container);

// The container cached in `folder` for `encodedKey`; false when there is none or it is damaged.
bool LoadCachedShader(const std::filesystem::path& folder, std::string_view encodedKey,
                      std::vector<uint8_t>* container);

// Writes the entry; false (with nothing left behind) when the folder or the file cannot be
// written, which the compilation ignores.
bool StoreCachedShader(const std::filesystem::path& folder, std::string_view encodedKey,
                       const std::vector<uint8_t>& container);

}  // namespace zr::d3d11
