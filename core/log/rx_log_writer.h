// The receive log: one line per RxData reply, as the log window shows it, written to a file as
// it arrives. The window and the command line both write through it. Every line is flushed
// and checked, so a full disk or a reader that went away is known at the line it hit, with the
// system's reason.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

// What became of an open, a write or a close: ok, or the system's reason it failed
// ("No space left on device").
struct FileResult {
    bool ok = true;
    std::string reason;
};

class RxLogWriter {
public:
    RxLogWriter() = default;
    // Closes a file still open; its result is dropped (call close() to learn it).
    ~RxLogWriter();
    RxLogWriter(const RxLogWriter&) = delete;
    RxLogWriter& operator=(const RxLogWriter&) = delete;

    // Closes the file open before (its result dropped), then creates or empties `path` as a
    // text file (line ends as the system writes them).
    FileResult open(const std::filesystem::path& path);
    bool isOpen() const { return file_ != nullptr; }
    // The file last opened.
    const std::filesystem::path& path() const { return path_; }
    // Writes `line` (its bytes as given) and flushes it. After a failure the file stays
    // failed: nothing more is written until the next open(), and each write returns the first
    // failure again. Not open: nothing written, ok.
    FileResult write(const std::string& line);
    // True once a write failed, until the next open().
    bool failed() const { return !failure_.ok; }
    // Flushes and closes; the first failure of the file's writes, or the close's own. Closed
    // already: ok.
    FileResult close();

private:
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    FileResult failure_;
};
