/*
 * Turns a compilation's inputs into a length-prefixed key string, names each entry file after the
 * FNV-1a hash of that key, and reads or writes entries laid out as header, key, container and
 * trailing checksum. Loading reads the whole file under a size limit derived from the key length
 * and hands it to the parser. The parser rejects any entry whose header lengths, embedded key,
 * checksum or container do not match, so a name collision and a damaged file both read as a miss.
 * Storing writes the same layout to a temporary file beside the entry and renames it into place
 * only after every byte is written and the file is closed.
 */
#include "shader_cache.h"

#include <fcntl.h>
#include <glslang/build_info.h>
#include <spirv-tools/libspirv.h>
#include <spirv_cross/spirv_cross_c.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host_file.h"
#include "shader_container.h"

namespace zr::d3d11 {
namespace {

constexpr uint32_t kEntryMagic = 0x4543525A;  // "ZRCE"
constexpr uint32_t kEntryVersion = 1;
// Four 32-bit words: magic, format version, key length and container length.
constexpr size_t kEntryHeaderBytes = 16;
// The trailing 64-bit checksum.
constexpr size_t kChecksumBytes = 8;
// Larger containers are not cached; it bounds what reading an entry may allocate.
constexpr size_t kMaxContainerBytes = size_t{64} << 20;

// Raise when the compiler's own code changes what it puts in a container.
constexpr int kCompilerRevision = 1;

// 64-bit FNV-1a: start from the standard offset basis, and for each byte xor it in, then multiply
// by the FNV prime. The same hash names entry files and checksums their contents.
uint64_t Fnv1a(const void* data, size_t size) {
  uint64_t h = 0xCBF29CE484222325ull;
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

// Reads a 32-bit word at any alignment in host byte order, which is the order
// SerializeShaderCacheEntry writes the header in.
uint32_t Word(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

void Append(std::vector<uint8_t>* out, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

// Everything outside the key's fields that decides a container: our revision, the
// container format and the libraries that compile, validate and reflect.
const std::string& CompilerVersion() {
  // Built once on first use; a change in any of these versions changes every encoded key, so
  // entries from another build never match.
  static const std::string version = [] {
    unsigned major = 0, minor = 0, patch = 0;
    spvc_get_version(&major, &minor, &patch);
    return "zr_d3dcompiler " + std::to_string(kCompilerRevision) + " container " +
           std::to_string(kShaderContainerVersion) + " glslang " + std::to_string(GLSLANG_VERSION_MAJOR) + "." +
           std::to_string(GLSLANG_VERSION_MINOR) + "." + std::to_string(GLSLANG_VERSION_PATCH) + " " +
           spvSoftwareVersionString() + " spirv-cross-c " + std::to_string(major) + "." + std::to_string(minor) + "." +
           std::to_string(patch);
  }();
  return version;
}

// A field of the key: its length, then its bytes, so that no two keys encode alike.
void Field(std::string* key, std::string_view value) {
  // The length goes in as 8 raw bytes, so the fields "ab" then "c" and the fields "a" then "bc"
  // encode differently.
  const uint64_t size = value.size();
  key->append(reinterpret_cast<const char*>(&size), sizeof size);
  key->append(value);
}

}  // namespace

std::filesystem::path ShaderCacheFolder() {
  const char* setting = std::getenv("ZR_SHADER_CACHE");
  // ZR_SHADER_CACHE=off overrides every other setting; an empty path tells callers to skip the
  // cache.
  if (setting != nullptr && std::strcmp(setting, "off") == 0) return {};
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // Only an absolute XDG_CACHE_HOME is used; a relative or empty value falls through to HOME.
  if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / "zerrick" / "shaders";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".cache" / "zerrick" / "shaders";
  return {};
}

std::string EncodeShaderCacheKey(const ShaderCacheKey& key) {
  std::string encoded;
  Field(&encoded, CompilerVersion());
  Field(&encoded, key.target);
  Field(&encoded, key.entryPoint);
  // The flags go in as their raw 4 bytes, so changing any flag bit gives a new key.
  Field(&encoded, std::string_view(reinterpret_cast<const char*>(&key.flags), sizeof key.flags));
  Field(&encoded, key.defines);
  Field(&encoded, key.sourceName);
  Field(&encoded, key.source);
  return encoded;
}

std::filesystem::path ShaderCacheEntryPath(const std::filesystem::path& folder, std::string_view encodedKey) {
  char name[32];
  // 16 hex digits and the ".zrce" suffix fit in the 32-byte buffer together with the terminator.
  std::snprintf(name, sizeof name, "%016llx.zrce",
                static_cast<unsigned long long>(Fnv1a(encodedKey.data(), encodedKey.size())));
  return folder / name;
}

bool ParseShaderCacheEntry(const void* data, size_t size, std::string_view encodedKey,
                           std::vector<uint8_t>* container) {
  const auto* p = static_cast<const uint8_t*>(data);
  // Rejects anything shorter than header plus checksum (24 bytes), and any key whose length cannot
  // fit the 32-bit header word.
  if (p == nullptr || size < kEntryHeaderBytes + kChecksumBytes || encodedKey.size() > UINT32_MAX) return false;
  // The bytes between header and checksum must hold exactly the key, then the container. For
  // example, a 1000-byte entry has a 976-byte body, so with a 300-byte key the header's container
  // length must read 676.
  const size_t body = size - kEntryHeaderBytes - kChecksumBytes;
  if (body < encodedKey.size() || Word(p) != kEntryMagic || Word(p + 4) != kEntryVersion ||
      Word(p + 8) != encodedKey.size() || Word(p + 12) != body - encodedKey.size())
    return false;
  const uint8_t* key = p + kEntryHeaderBytes;
  const uint8_t* bytes = key + encodedKey.size();
  const size_t containerSize = body - encodedKey.size();
  uint64_t checksum;
  std::memcpy(&checksum, p + size - kChecksumBytes, kChecksumBytes);
  // Comparing the stored key catches two keys whose hashes share a file name; the checksum covers
  // the header, key and container.
  if (std::memcmp(key, encodedKey.data(), encodedKey.size()) != 0 || checksum != Fnv1a(p, size - kChecksumBytes))
    return false;
  ShaderContainerView view;
  // The container must also parse; only the result is used, and the view is discarded.
  if (!ParseShaderContainer(bytes, containerSize, &view)) return false;
  container->assign(bytes, bytes + containerSize);
  return true;
}

std::vector<uint8_t> SerializeShaderCacheEntry(std::string_view encodedKey, const std::vector<uint8_t>& container) {
  std::vector<uint8_t> entry;
  entry.reserve(kEntryHeaderBytes + encodedKey.size() + container.size() + kChecksumBytes);
  // Both lengths narrow to 32 bits; StoreCachedShader bounds them before calling this.
  const uint32_t header[] = {kEntryMagic, kEntryVersion, static_cast<uint32_t>(encodedKey.size()),
                             static_cast<uint32_t>(container.size())};
  Append(&entry, header, sizeof header);
  Append(&entry, encodedKey.data(), encodedKey.size());
  Append(&entry, container.data(), container.size());
  const uint64_t checksum = Fnv1a(entry.data(), entry.size());
  Append(&entry, &checksum, sizeof checksum);
  return entry;
}

bool LoadCachedShader(const std::filesystem::path& folder, std::string_view encodedKey,
                      std::vector<uint8_t>* container) {
  std::string bytes;
  // The largest entry this key can have, so an oversized file is refused instead of being read
  // into memory.
  const size_t limit = kEntryHeaderBytes + encodedKey.size() + kMaxContainerBytes + kChecksumBytes;
  if (FAILED(ReadWholeFile(ShaderCacheEntryPath(folder, encodedKey), limit, &bytes))) return false;
  return ParseShaderCacheEntry(bytes.data(), bytes.size(), encodedKey, container);
}

bool StoreCachedShader(const std::filesystem::path& folder, std::string_view encodedKey,
                       const std::vector<uint8_t>& container) {
  // Refuses containers LoadCachedShader would never read back and keys the 32-bit header cannot
  // describe.
  if (container.size() > kMaxContainerBytes || encodedKey.size() > UINT32_MAX) return false;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return false;
  const std::filesystem::path path = ShaderCacheEntryPath(folder, encodedKey);
  // The temporary sits beside the entry so the rename stays within one folder. mkostemp replaces
  // the Xs and opens the file; O_CLOEXEC keeps the descriptor out of child processes.
  std::string temporary = path.string() + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const std::vector<uint8_t> entry = SerializeShaderCacheEntry(encodedKey, container);
  bool ok = true;
  // write may take only part of the buffer, so this loops until every byte is out. It retries on
  // EINTR and stops on any other error or on a zero-byte write.
  for (size_t done = 0; ok && done < entry.size();) {
    const ssize_t n = write(fd, entry.data() + done, entry.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // close runs whatever the writes did, and a failing close also fails the store.
  ok = close(fd) == 0 && ok;
  // rename replaces any existing entry in one step, so a reader opens either the old file or the
  // new one.
  ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
  // On any failure the temporary is removed, leaving nothing behind.
  if (!ok) unlink(temporary.c_str());
  return ok;
}

}  // namespace zr::d3d11
