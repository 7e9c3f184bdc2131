// Text conversion, the console, time, the module and its resources.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <thread>

#include "internal.h"

namespace zr::win32::detail {

// Encodes each wchar_t on its own as one code point. A value above 0x10FFFF or in the range
// 0xD800–0xDFFF becomes U+FFFD first, so each half of a surrogate pair gives its own U+FFFD.
// Example: U+00E9 (233) is below 0x800, so it becomes 0xC0|(233>>6) = 0xC3, then 0x80|(233&0x3F) =
// 0xA9.
std::string ToUtf8(std::wstring_view text) {
  std::string out;
  // One byte per character is the least the output can need, so the reservation only helps; longer
  // output grows the string as usual.
  out.reserve(text.size());
  for (wchar_t wc : text) {
    auto c = static_cast<uint32_t>(wc);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::wstring FromUtf8(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<uint8_t>(text[i]);
    // The lead byte's high bits give the count of continuation bytes: 110xxxxx gives 1, 1110xxxx
    // gives 2, 11110xxx gives 3. A lone continuation byte (10xxxxxx) or a byte from 0xF8 up gives
    // -1.
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    uint32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
    // The last continuation byte must lie inside the text, so a sequence cut off at the end is
    // rejected here. While valid is false, extra may still be -1, and the index below is never
    // evaluated.
    bool valid = extra >= 0 && i + extra < text.size();
    for (int k = 1; valid && k <= extra; ++k) {
      auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (next & 0x3F);
    }
    static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, values past U+10FFFF and surrogates. kSmallest[extra] is the least
    // value that needs that many bytes, so C0 80 decodes to 0, which is below 0x80, and becomes
    // U+FFFD.
    if (valid && (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
    out += static_cast<wchar_t>(valid ? c : 0xFFFD);
    // A bad sequence consumes only its lead byte, so decoding resumes at the next byte. For the
    // two bytes E2 41, the E2 lacks room for its continuations and gives U+FFFD, then 0x41 gives
    // 'A'.
    i += valid ? extra + 1 : 1;
  }
  return out;
}

// Loops because write may take fewer bytes than asked. An error or a zero-byte write ends the loop
// quietly, so the text may be cut short.
void WriteStandardError(std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace zr::win32::detail

namespace {

// Set by AllocConsole and cleared by FreeConsole; it allows one AllocConsole at a time.
std::atomic<bool> g_console{false};
// Stores the caller's table pointer, not a copy. Each lookup reads it once, so a lookup sees one
// table throughout.
std::atomic<const zr::win32::ModuleResources*> g_resources{nullptr};

// The module's handle: the address of something that lives as long as the program.
char g_module;

// Icons and cursors the system provides, without pixels of their own.
zr::win32::IconResource g_stockIcon{0, 0, 0, nullptr};
// Handed out for the system arrow. Like g_stockIcon, it has a null pixels field, and
// CreateWindowExW passes no icon to the display when pixels is null.
zr::win32::IconResource g_stockCursor{0, 0, 0, nullptr};

}  // namespace

// ---- Console -------------------------------------------------------------------------------
// The terminal is the console: standard output is already attached to it. A console shows
// what is written at once, so from here on standard output is unbuffered: written to a
// pipe, nothing waits in a buffer that a process ended by a signal would lose.
BOOL WINAPI AllocConsole() {
  // The exchange makes a second call fail with ERROR_ACCESS_DENIED until FreeConsole clears the
  // flag.
  if (g_console.exchange(true)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Flushed first so text already waiting in the buffer is written before buffering is switched
  // off.
  std::fflush(stdout);
  return std::setvbuf(stdout, nullptr, _IONBF, 0) == 0;
}

// Clearing the flag lets AllocConsole succeed again. Standard output stays unbuffered.
BOOL WINAPI FreeConsole() {
  std::fflush(stdout);
  g_console = false;
  return TRUE;
}

errno_t freopen_s(FILE** stream, const char* path, const char* mode, FILE* old) {
  // Every pointer is required, EINVAL otherwise.
  if (stream == nullptr || path == nullptr || mode == nullptr || old == nullptr) return EINVAL;
  if (std::string_view(path) == "CONOUT$") {
    // The console's output is the terminal the stream already writes to.
    std::fflush(old);
    std::clearerr(old);
    *stream = old;
    return 0;
  }
  *stream = std::freopen(path, mode, old);
  // Any other path reopens the stream; on failure the errno that freopen left is returned.
  return *stream != nullptr ? 0 : errno;
}

// ---- Time ------------------------------------------------------------------------------------
void WINAPI Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// The steady_clock milliseconds are cut to 32 bits, so the count wraps. Because the clock's epoch
// is unspecified, only differences between two readings mean anything.
DWORD WINAPI GetTickCount() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (count == nullptr) return FALSE;
  // Counts nanoseconds to match the frequency of 1000000000, so a difference of counts divided by
  // the frequency gives seconds.
  count->QuadPart =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) return FALSE;
  frequency->QuadPart = 1000000000;
  return TRUE;
}

// ---- Module and resources ----------------------------------------------------------------------
HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName) {
  // Only the program's own module (a null name) is known; any named module fails.
  if (moduleName != nullptr) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(&g_module);
}

int WINAPI LoadStringW(HINSTANCE, UINT id, LPWSTR buffer, int bufferMax) {
  if (buffer == nullptr || bufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const zr::win32::ModuleResources* resources = g_resources;
  for (size_t i = 0; resources != nullptr && i < resources->stringCount; ++i) {
    const zr::win32::StringResource& entry = resources->strings[i];
    // Entries are searched in table order, and the first one with the id wins.
    if (entry.id != id) continue;
    size_t length = std::wcslen(entry.text);
    // With a zero size, buffer really holds a const wchar_t*. It receives the table's own text,
    // and the full length is returned.
    if (bufferMax == 0) {
      // A zero size asks for the read-only text itself.
      *reinterpret_cast<const wchar_t**>(buffer) = entry.text;
      return static_cast<int>(length);
    }
    // One place is kept for the terminator: "Hello" with bufferMax 4 copies "Hel" and returns 3. A
    // bufferMax of 1 copies nothing and returns 0.
    size_t n = std::min(length, static_cast<size_t>(bufferMax - 1));
    std::wmemcpy(buffer, entry.text, n);
    buffer[n] = L'\0';
    return static_cast<int>(n);
  }
  // When the id is not found, a buffer with room still gets an empty string.
  if (bufferMax > 0) buffer[0] = L'\0';
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return 0;
}

HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name) {
  // Only integer ids are handled; a string name fails.
  if (!IS_INTRESOURCE(name)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  auto id = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
  // A null instance asks for the system icons, of which only IDI_APPLICATION exists. Any other
  // instance searches the module table, and the handle is the address of that table entry, so the
  // table must outlive the handle.
  if (instance == nullptr) {
    if (id == 32512) return reinterpret_cast<HICON>(&g_stockIcon);  // IDI_APPLICATION
  } else {
    const zr::win32::ModuleResources* resources = g_resources;
    for (size_t i = 0; resources != nullptr && i < resources->iconCount; ++i) {
      if (resources->icons[i].id == id)
        return reinterpret_cast<HICON>(const_cast<zr::win32::IconResource*>(&resources->icons[i]));
    }
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  // Only the system arrow is known; a module's own cursors are never found.
  if (instance == nullptr && name == IDC_ARROW) return reinterpret_cast<HCURSOR>(&g_stockCursor);
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

namespace zr::win32 {

// Keeps the pointer, not a copy. Icon handles and zero-size LoadStringW results point into this
// table, so it has to stay valid while they are used.
void SetModuleResources(const ModuleResources* resources) { g_resources = resources; }

}  // namespace zr::win32
