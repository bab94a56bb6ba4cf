/*
 * Writes log lines through one C stream and keeps the first write failure until the next open().
 * That kept failure stops later writes and is what close() reports ahead of its own errors.
 */
#include "core/log/rx_log_writer.h"

#include <cerrno>
#include <cstring>

namespace {

FileResult systemFailure(int error) {
    return {false, error != 0 ? std::strerror(error) : "the write failed"};
}

}  // namespace

RxLogWriter::~RxLogWriter() {
    if (file_) std::fclose(file_);
}

FileResult RxLogWriter::open(const std::filesystem::path& path) {
    if (file_) std::fclose(file_);
    path_ = path;
    failure_ = FileResult();
    // Cleared first so that an older error is not reported; if errno is still 0 after a failure,
    // systemFailure uses its general text.
    errno = 0;
#if defined(_WIN32)
    file_ = _wfopen(path.c_str(), L"w");
#else
    file_ = std::fopen(path.c_str(), "w");
#endif
    return file_ ? FileResult() : systemFailure(errno);
}

FileResult RxLogWriter::write(const std::string& line) {
    if (!file_ || failed()) return failure_;
    errno = 0;
    // Flushed line by line: what was received is on disk (or the failure known) at once.
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
        std::fflush(file_) != 0)
        failure_ = systemFailure(errno);
    return failure_;
}

FileResult RxLogWriter::close() {
    if (!file_) return FileResult();
    errno = 0;
    const bool flushed = std::fflush(file_) == 0;
    // Saved at once, because fclose may overwrite errno.
    const int flushError = errno;
    const bool closed = std::fclose(file_) == 0;
    const int closeError = errno;
    // The stream is gone even when fclose fails, so the pointer is dropped before any result is
    // returned.
    file_ = nullptr;
    if (failed()) return failure_;
    if (!flushed) failure_ = systemFailure(flushError);
    else if (!closed) failure_ = systemFailure(closeError);
    return failure_;
}
