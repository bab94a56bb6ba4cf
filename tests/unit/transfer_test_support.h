// Shared by the transfer tests: a fresh folder for small input files, and a board played on
// the master side of a pty from a script of literal exchanges.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/link/io_device.h"
#include "tests/unit/fake_io_device.h"
#include "tests/unit/pty_pair.h"

namespace transfer_test {

using Bytes = std::vector<uint8_t>;

inline Bytes hex(const std::string& text) { return FakeIODevice::parseHex(text); }

// `text` repeated n times, for long runs of one literal pattern.
inline std::string repeat(const std::string& text, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += text + " ";
    return out;
}

inline Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A lost device part-way, a hung-up one and a closed one: each run gives 1, no exception.
// `board` scripts the answers; the loss comes after `writesBeforeLoss` writes.
inline void expectSerialFaultsFail(const std::function<uint8_t(FakeIODevice&)>& run,
                                   const std::function<void(FakeIODevice&)>& board,
                                   int writesBeforeLoss) {
    FakeIODevice lost;
    board(lost);
    lost.throwOn(FakeIODevice::Op::Write, "fake: device lost", writesBeforeLoss);
    EXPECT_EQ(run(lost), 1);
    EXPECT_EQ(lost.writes().size(), size_t(writesBeforeLoss));

    FakeIODevice hungUp;
    hungUp.hangUp();
    EXPECT_EQ(run(hungUp), 1);

    FakeIODevice closed(false);
    EXPECT_EQ(run(closed), 1);
}

// One folder per test, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zeravel_transfer_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // Writes the bytes as they are (no line-end translation) and returns the path.
    std::string write(const std::string& name, const std::string& content) const {
        std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
        out.write(content.data(), std::streamsize(content.size()));
        return path(name);
    }
    std::string write(const std::string& name, const Bytes& content) const {
        return write(name, std::string(content.begin(), content.end()));
    }

private:
    std::filesystem::path dir_;
};

// One step of a scripted board: the bytes it expects from the host, then its reply.
struct Exchange {
    Bytes expect;
    Bytes reply;
};

// Plays the board on a pty in its own thread while the code under test uses a real IODevice
// on the slave side. What the board received is compared after join().
class PtyBoard {
public:
    explicit PtyBoard(std::vector<Exchange> script) : script_(std::move(script)) {
        device_.setPort(&pty_.path());
        device_.open();
        thread_ = std::thread([this] {
            for (const Exchange& step : script_) {
                received_.push_back(pty_.receive(step.expect.size(), 3000));
                if (received_.back() != step.expect) return;
                pty_.send(step.reply);
            }
        });
    }
    ~PtyBoard() { join(); }
    PtyBoard(const PtyBoard&) = delete;
    PtyBoard& operator=(const PtyBoard&) = delete;

    IODevice& device() { return device_; }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    // Call after the code under test returned: every step was received as expected.
    void expectScriptDone() {
        join();
        ASSERT_EQ(received_.size(), script_.size());
        for (size_t i = 0; i < script_.size(); ++i) {
            EXPECT_EQ(received_[i], script_[i].expect) << "step " << i;
        }
    }

private:
    PtyPair pty_;
    IODevice device_;
    std::vector<Exchange> script_;
    std::vector<Bytes> received_;
    std::thread thread_;
};

}  // namespace transfer_test
