/*
 * Reads a file into a string with POSIX calls and returns the HRESULT a Windows caller would
 * expect, turning each errno from open into a matching Win32 error. A small guard closes the
 * descriptor on every return, and the read loop fills exactly the size fstat reported when the
 * file was opened.
 */
#include "host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zr::d3d11 {

HRESULT ReadWholeFile(const std::filesystem::path& path, size_t maxBytes, std::string* out) {
  // Closes the descriptor on every return path, including the failures after open succeeded.
  struct Descriptor {
    const int fd;
    ~Descriptor() {
      if (fd >= 0) close(fd);
    }
  };
  // Opening a FIFO without O_NONBLOCK would wait for a writer.
  const Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  const int fd = file.fd;
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) {
      std::error_code ec;
      const std::filesystem::path parent = path.parent_path();
      // ENOENT alone cannot tell a missing file from a missing directory; checking the parent
      // does, and a parent that cannot be checked counts as missing.
      const bool parentIsDirectory = parent.empty() || std::filesystem::is_directory(parent, ec);
      return HRESULT_FROM_WIN32(parentIsDirectory ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    }
    if (error == ENOTDIR) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    if (error == EACCES || error == EPERM) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    if (error == ENAMETOOLONG) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    if (error == ELOOP) return HRESULT_FROM_WIN32(ERROR_CANT_RESOLVE_FILENAME);
    return E_FAIL;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
  // Windows refuses to open a directory as a file.
  if (S_ISDIR(info.st_mode)) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  const size_t size = S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) : 0;
  if (size > maxBytes) return E_OUTOFMEMORY;
  out->resize(size);
  for (size_t done = 0; done < size;) {
    const ssize_t n = read(fd, out->data() + done, size - done);
    // A read interrupted by a signal is retried without advancing.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    if (n == 0) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    done += static_cast<size_t>(n);
  }
  return S_OK;
}

}  // namespace zr::d3d11
