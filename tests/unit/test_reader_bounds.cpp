// The file readers under files they must refuse: not regular, larger than their kind can
// need, growing while read, or more than memory allows. And the receive log's writer under a
// full disk and a reader that went away. POSIX only (FIFOs, /dev/full, fork).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/log/rx_log_writer.h"
#include "core/transfer/binary_file.h"
#include "core/transfer/data_file.h"
#include "core/transfer/function_image.h"
#include "core/transfer/hex_value.h"
#include "tests/unit/transfer_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using transfer_test::TempDir;

const char kImage[] =
    "#define N_DB 0x0002\n#define DB1_PTR 0x0100\n#define DB1_LEN 0x0001\n"
    "#define DB2_PTR 0x0200\n#define DB2_LEN 0x0001\n"
    "U16 db1 [DB1_LEN] = {\n0x1234 };\nU16 db2 [DB2_LEN] = {\n0x5678 };\n";

// One reader: reads the file at `path`; the refusal text when it failed, "" when it read.
struct Reader {
    const char* name;
    uint64_t bound;
    std::function<std::string(const std::string& path)> read;
};

std::string readImage(const std::string& path) {
    FunctionImage image;
    image.setPath(path);
    return image.readAll() == 0 ? std::string() : image.refusal() + " ";
}

std::string readData(const std::string& path) {
    DataFile file;
    file.setPath(path);
    return file.read() == 0 ? std::string() : file.refusal() + " ";
}

std::string readFirmware(const std::string& path) {
    BinaryFile file;
    file.setPath(path);
    return file.read() == 0 ? std::string() : file.refusal() + " ";
}

const Reader kReaders[] = {
    {"Function Image", kMaxFunctionImageBytes, readImage},
    {"data file", kMaxDataFileBytes, readData},
    {"firmware file", kMaxFirmwareBytes, readFirmware},
};

// A sparse file of `size` bytes with no line end: costs no disk.
std::string sparse(const TempDir& dir, const std::string& name, uint64_t size) {
    const std::string path = dir.write(name, std::string());
    std::filesystem::resize_file(path, size);
    return path;
}

// Whatever a reader does with the path, it comes back at once, refused, saying `why`.
TEST(ReaderRefusals, WhatNoReaderTakes) {
    TempDir dir;
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string path;
        const char* why;  // 0: "larger than <the reader's bound> bytes"
    };
    const Case cases[] = {
        {"an endless device", "/dev/zero", "not a regular file"},
        {"a FIFO nobody writes to", fifo, "not a regular file"},
        {"a folder", dir.path(""), "not a regular file"},
        {"a gigabyte without a line end", sparse(dir, "big", uint64_t(1) << 30), nullptr},
        {"a missing file", dir.path("gone"), "No such file or directory"},
    };
    for (const Reader& reader : kReaders) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(reader.name) + ", " + c.name);
            const auto started = Clock::now();
            const std::string why = reader.read(c.path);
            EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));  // never waited on
            const std::string expected =
                c.why ? c.why : "larger than " + std::to_string(reader.bound) + " bytes";
            EXPECT_EQ(why, expected + " ");
        }
    }
}

// A link to a regular file is the file; the bound leaves room around what each kind holds.
TEST(ReaderRefusals, LinksAndRoomAreTaken) {
    TempDir dir;
    const std::string image = dir.write("image.h", std::string(kImage) + std::string(1 << 20, ' '));
    const std::string data = dir.write("data.txt", std::string(60000, '\n') + "0x01, 0x02\n");
    const std::string firmware = dir.write("fw.bin", std::string(kMaxFirmwareBytes, '\x5A'));
    const std::string paths[] = {image, data, firmware};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(kReaders[i].name);
        const std::string link = dir.path(std::string("link") + char('0' + i));
        std::filesystem::create_symlink(paths[i], link);
        EXPECT_EQ(kReaders[i].read(paths[i]), "");
        EXPECT_EQ(kReaders[i].read(link), "");
    }
}

// The size is judged when the file is opened, and the bytes taken as it is read: a file that
// grows past the bound meanwhile is not read further.
TEST(LineReaderBound, NoLineIsReadPastTheBound) {
    TempDir dir;
    const std::string path = dir.write("growing.txt", "0x01\n");
    LineReader reader(path, 4096);
    ASSERT_TRUE(reader.isOpen());
    std::ofstream(path, std::ios::app) << std::string(1 << 20, 'x');
    ASSERT_TRUE(reader.next());
    EXPECT_EQ(reader.line(), "0x01");
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(reader.why(), "larger than 4096 bytes");
    EXPECT_LE(reader.line().capacity(), 8192u);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Out of memory is a refusal like any other, not the end of the program: run in a child
// whose address space is capped below the one line the file holds.
TEST(LineReaderBound, OutOfMemoryIsARefusal) {
    TempDir dir;
    const std::string path = sparse(dir, "line", uint64_t(1) << 30);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit cap{rlim_t(512) << 20, rlim_t(512) << 20};
        setrlimit(RLIMIT_AS, &cap);
        LineReader reader(path, UINT64_MAX);
        const bool refused = !reader.next() && reader.failed() &&
                             reader.why() == "not enough memory to read it";
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RxLogWriter, WritesTheLinesAsGivenAndStartsAfresh) {
    TempDir dir;
    const std::string path = dir.write("rx.txt", "old\n");
    RxLogWriter log;
    EXPECT_TRUE(log.write("before open\n").ok);  // not open: nothing, and nothing failed
    ASSERT_TRUE(log.open(path).ok);
    EXPECT_EQ(contents(path), "");
    ASSERT_TRUE(log.write("0x01, 0x02, \n").ok);
    EXPECT_EQ(contents(path), "0x01, 0x02, \n");  // flushed at once
    ASSERT_TRUE(log.write("0xFF, \n").ok);
    EXPECT_TRUE(log.close().ok);
    EXPECT_EQ(contents(path), "0x01, 0x02, \n0xFF, \n");
    EXPECT_FALSE(log.open(dir.path("no/such/folder/rx.txt")).ok);
}

// Every way the system can refuse a line, with its own reason; the writer then stays failed,
// writing nothing more, until it is opened again.
TEST(RxLogWriter, AFailedWriteIsReportedWithTheSystemsReason) {
    struct sigaction ignore {}, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    close(pipeEnds[0]);  // the reader has gone
    const std::string pipePath = "/dev/fd/" + std::to_string(pipeEnds[1]);
    struct Case {
        const char* name;
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {"a full disk", "/dev/full", "No space left on device"},
        {"a pipe whose reader exited", pipePath, "Broken pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RxLogWriter log;
        ASSERT_TRUE(log.open(c.path).ok);
        const FileResult first = log.write("0x01, \n");
        EXPECT_FALSE(first.ok);
        EXPECT_EQ(first.reason, c.reason);
        EXPECT_TRUE(log.failed());
        EXPECT_EQ(log.write("0x02, \n").reason, c.reason);
        const FileResult closed = log.close();
        EXPECT_FALSE(closed.ok);
        EXPECT_EQ(closed.reason, c.reason);
    }
    close(pipeEnds[1]);
    sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
