/*
 * Opens a file for binary reading and hands back the stream only after the opened handle itself
 * has passed the type and size test. Each platform branch opens first, asks the system about that
 * handle, then either returns the stream or closes it and reports the reason. The caller closes a
 * returned stream.
 */
#include "core/transfer/file_path.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::FILE* refuse(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return nullptr;
}

// Nothing when the opened file may be read, else why not.
std::string judge(bool regular, uint64_t size, uint64_t maxBytes) {
    // Type comes first, since a size means little for a pipe or device. A size equal to maxBytes
    // passes.
    if (!regular) return "not a regular file";
    if (size > maxBytes) return "larger than " + std::to_string(maxBytes) + " bytes";
    return std::string();
}

}  // namespace

std::FILE* openForReading(const std::filesystem::path& path, uint64_t maxBytes,
                          std::string* why) {
#if defined(_WIN32)
    std::FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return refuse(why, std::strerror(errno));
    struct _stat64 info {};
    std::string verdict = _fstat64(_fileno(file), &info) != 0
                              ? std::string(std::strerror(errno))
                              : judge((info.st_mode & _S_IFMT) == _S_IFREG,
                                      uint64_t(info.st_size), maxBytes);
    // The reason is already copied into verdict, so fclose may change errno without harm.
    if (!verdict.empty()) {
        std::fclose(file);
        return refuse(why, std::move(verdict));
    }
    return file;
#else
    // Non-blocking, so the open of a FIFO without a writer returns at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return refuse(why, std::strerror(errno));
    struct stat info {};
    std::string verdict = ::fstat(fd, &info) != 0
                              ? std::string(std::strerror(errno))
                              : judge(S_ISREG(info.st_mode), uint64_t(info.st_size), maxBytes);
    // The non-blocking flag was needed for the open alone; it is removed here so the stream reads
    // normally.
    const int flags = verdict.empty() ? ::fcntl(fd, F_GETFL) : -1;
    if (verdict.empty() && (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0))
        verdict = std::strerror(errno);
    // On success the stream owns fd and fclose closes both; until then fd must be closed here.
    std::FILE* file = verdict.empty() ? ::fdopen(fd, "rb") : nullptr;
    if (verdict.empty() && !file) verdict = std::strerror(errno);
    if (!file) {
        ::close(fd);
        return refuse(why, std::move(verdict));
    }
    return file;
#endif
}
