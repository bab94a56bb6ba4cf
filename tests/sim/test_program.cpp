// km7316b-sim as a program: its first line, how it stops, its help, its trace and its samples.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "raw_client.h"

// The environment is handed to posix_spawn by hand below, so the simulator starts with the same
// variables as the test.
extern char** environ;

using namespace simtest;

namespace {

// A scratch folder, removed with everything in it at the end of the scope.
struct TempDir {
    // mkdtemp overwrites the six X's in place, so the template has to be a writable array and not
    // a string literal. When it fails the constructor throws, and the destructor does not run.
    TempDir() {
        char tmpl[] = "/tmp/simtest.XXXXXX";
        if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
        path = tmpl;
    }
    // In the tests below the folder is declared ahead of the Child or Bench that writes into it,
    // so the writer is gone before the folder is removed.
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string path;
};

// Newlines are dropped, and a last line without one still counts. A file that cannot be opened
// gives no lines, which shows up in the callers' size checks.
std::vector<std::string> fileLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The simulator as a child process with its three standard streams on pipes.
class Child {
public:
    // Takes the options alone; the program's path is put in front as argv[0]. Throws when the
    // pipes or the process cannot be made.
    explicit Child(std::vector<std::string> args) {
        args.insert(args.begin(), KM7316B_SIM_EXE);
        int in[2], out[2], err[2];
        // Close-on-exec keeps the raw pipe ends out of the new process. If it inherited the write
        // end of its own standard input, closeStdin() would never show up there as end of file.
        // The same goes for a second Child started while this one lives.
        if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // dup2 clears close-on-exec on the copies, so exactly descriptors 0, 1 and 2 survive into
        // the program.
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        // The pointers lead into the strings of args, which stay unchanged until the spawn is
        // done. The list must end with a null pointer.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start the simulator");
        // The parent then drops its copies of the child's ends. While it held the write ends of
        // out and err, a reader would never see the end of those streams.
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
    }
    // A process not yet reaped by wait() is killed, then waited for so that no zombie stays. The
    // test on pid_ matters: kill() with -1 addresses every process the user may signal.
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        closeStdin();
        ::close(out_);
        ::close(err_);
    }

    // Reads byte by byte so that nothing after the newline is taken from the pipe; the next
    // readLine() or readOut() finds it. The timeout runs anew for each byte. On a timeout or at
    // the end of the stream the part read so far is returned, possibly empty.
    std::string readLine(int timeoutMs = 5000) {
        std::string line;
        char c;
        pollfd p{out_, POLLIN, 0};
        while (::poll(&p, 1, timeoutMs) > 0 && ::read(out_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    // Everything up to the end of the stream, giving up after a few seconds.
    std::string readAll(int fd) {
        std::string s;
        char buf[4096];
        pollfd p{fd, POLLIN, 0};
        // The five seconds start again after each chunk. The normal end is read() giving 0, which
        // comes once the process has exited and its write end is closed.
        for (ssize_t r; ::poll(&p, 1, 5000) > 0 && (r = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, size_t(r));
        return s;
    }
    std::string readOut() { return readAll(out_); }
    std::string readErr() { return readAll(err_); }
    // Resetting in_ lets the destructor call this again without closing a descriptor number that
    // may have been reused since.
    void closeStdin() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }
    // Only for a process that wait() has not reaped yet, since pid_ is -1 afterwards.
    void signal(int sig) { ::kill(pid_, sig); }
    // The exit status, or -1 when it has not ended within the time.
    int wait(int timeoutMs = 5000) {
        auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        while (Clock::now() < end) {
            // With WNOHANG waitpid gives 0 while the process still runs, so the loop polls every
            // 10 ms. Once reaped, the id may be given to another process, so it is forgotten at
            // once.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // Death by a signal is told apart from a normal exit as in a shell: SIGTERM, 15,
                // gives 143. A test that expects 0 thus fails if the signal merely killed the
                // program.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
};

}  // namespace

// Each way to stop gets a process of its own, and all three must end in exit status 0, so the
// signals have to be handled and not just be fatal.
TEST(Program, PrintsThePathServesAndStops) {
    struct Case {
        const char* name;
        std::function<void(Child&)> stop;
    } cases[] = {
        {"standard input closed", [](Child& c) { c.closeStdin(); }},
        {"SIGTERM", [](Child& c) { c.signal(SIGTERM); }},
        {"SIGINT", [](Child& c) { c.signal(SIGINT); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Child child({"--firmware-version", "03.02.0A"});
        std::string path = child.readLine();
        // rfind with position 0 tries only the start of the string, so this is a prefix check. It
        // stops the test here if no path came in time, before a client tries to open it.
        ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
        {
            // The inner scope closes the client before the simulator is told to stop.
            RawClient client(path);
            client.send(hex("7E 41 00"));
            // The three payload bytes are the option's text read as hex pairs: 03.02.0A becomes 03
            // 02 0A.
            EXPECT_EQ(toHex(client.read(6)), "7E 42 03 03 02 0A");
        }
        c.stop(child);
        EXPECT_EQ(child.wait(), 0);
        // Six is the length of the one answer above. The process has ended, so readErr() runs to
        // the end of the stream without using up its timeout.
        EXPECT_NE(child.readErr().find("km7316b-sim: sent 6 bytes"), std::string::npos);
    }
}

// Started pulled out, plugged in, pulled, plugged back: each plug-in after a pull is a new pty,
// printed, with the link made to it; a pull takes the link away; the end too.
TEST(Program, PulledAndPluggedInBySignals) {
    TempDir dir;
    const std::string link = dir.path + "/board-a";
    // Gives where the link points, or an empty string when it is not there; the error_code
    // overload reports that without throwing.
    const auto target = [&link] {
        std::error_code error;
        const auto to = std::filesystem::read_symlink(link, error);
        return error ? std::string() : to.string();
    };
    // Polls for up to 500 times 10 ms, five seconds, then asks once more so that the caller gets
    // the final state.
    const auto waitFor = [](const std::function<bool()>& condition) {
        for (int i = 0; i < 500 && !condition(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return condition();
    };
    Child child({"--unplugged", "--link", link});
    const std::string first = child.readLine();
    ASSERT_EQ(first.rfind("/dev/pts/", 0), 0u) << first;
    // A path is printed even when started unplugged, but no link exists until the first plug-in.
    EXPECT_EQ(target(), "");

    std::string previous = first;
    for (int plugs = 0; plugs < 2; ++plugs) {
        SCOPED_TRACE(plugs);
        // SIGUSR2 plugs the board in and SIGUSR1 pulls it out.
        child.signal(SIGUSR2);
        const std::string now = child.readLine();
        EXPECT_NE(now, previous);
        // The printed line and the link are two separate events, so the link is waited for and not
        // expected at once.
        ASSERT_TRUE(waitFor([&] { return target() == now; })) << target();
        {
            // Opened through the link, which shows that it leads to a live board and not just to
            // the right name.
            RawClient client(link);
            client.send(hex("7E 41 00"));
            EXPECT_EQ(toHex(client.read(6)), "7E 42 03 03 01 02");
        }
        child.signal(SIGUSR1);
        EXPECT_TRUE(waitFor([&] { return target().empty(); }));
        previous = now;
    }
    // Plugged in a third time so that a link exists when the program stops; otherwise its removal
    // at the end would not be tested.
    child.signal(SIGUSR2);
    ASSERT_TRUE(waitFor([&] { return !target().empty(); }));
    child.closeStdin();
    EXPECT_EQ(child.wait(), 0);
    // No waiting is needed here: the process has exited, so its cleanup is over.
    EXPECT_EQ(target(), "");
}

TEST(Program, HelpListsEveryOptionAndBadOptionsAreRefused) {
    Child help({"--help"});
    // Output is read before waiting for the exit, so the program cannot get stuck on a full pipe.
    std::string text = help.readOut();
    EXPECT_EQ(help.wait(), 0);
    for (const char* name :
         {"--baud N", "--rx-wire", "--trace FILE", "--silent-after N", "--wrong-ack CODE", "--garbage N",
          "--split-ms MS", "--hangup-after N", "--fi-fail", "--data-fail", "--bad-ready",
          "--flash-silent-after K", "--stale N", "--late-dup-ack", "--write-samples DIR", "--fi-words N",
          "--product-code N", "--fi-version N", "--device-kind N", "--seed N", "--link PATH",
          "--unplugged", "SIGUSR1", "SIGUSR2"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
    EXPECT_NE(text.find("[default: 0x7316]"), std::string::npos);

    // In turn: a value that is no number, a missing value, an unknown option, a value given to a
    // plain switch, and a version not in the 03.02.0A form. The first entry spells out its type
    // because the loop cannot deduce one from bare braces.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--baud", "fast"}, {"--baud"}, {"--loud"},
                                         {"--fi-fail=1"}, {"--firmware-version", "3.1"}}) {
        Child child(bad);
        EXPECT_EQ(child.wait(), 2) << bad[0];
        // The message must name the option without its value: "--fi-fail=1" is looked for as
        // "--fi-fail". Without a '=' find gives npos and the whole word is kept.
        EXPECT_NE(child.readErr().find(bad[0].substr(0, bad[0].find('='))), std::string::npos) << bad[0];
    }
}

TEST(Trace, OneLinePerUnit) {
    TempDir dir;
    sim::Options o;
    o.tracePath = dir.path + "/link.trace";
    std::vector<std::string> kept;
    {
        Bench b(o);
        // The answer comes as spaced hex text, so 16 bytes make 16 * 3 - 1 = 47 characters. The
        // two noise bytes in front must get a trace line of their own.
        EXPECT_EQ(b.exchange(hex("01 02 7E 0F"), 16).size(), 47u);
        b.client->send(hex("7E 8E 00 05 01 00 00 0A 01 03 00 04 01 01 01 C3 0B 80 00"));
        EXPECT_EQ(toHex(b.client->read(6)), "7E 8E 00 7E 91 00");
        // This request gets no answer, so nothing is read before the flash request follows. The
        // trace shows both as separate lines.
        b.client->send(hex("7E 40 04 B0 07 F1 A5"));
        EXPECT_EQ(b.exchange(hex("7E 39 01"), 1), "12");
        Bytes block(512);
        // The values wrap at 256, so the 512 bytes end in FE FF, which is checked in the trace
        // below.
        for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i);
        EXPECT_EQ(b.exchange(block, 1), "10");
        b.client->drain(50);
        // Copied while the board still exists; the file is read only after the bench is gone.
        kept = b.board.trace();
    }
    std::vector<std::string> lines = fileLines(o.tracePath);
    ASSERT_EQ(lines.size(), 11u);
    const char* expected[] = {
        "H>B 01 02",
        "H>B 7E 0F",
        "B>H 7E 0F 08 4B 4D 37 33 31 36 42 00 00 01 2C 5A 02",
        "H>B 7E 8E 00 05 01 00 00 0A 01 03 00 04 01 01 01 C3 0B 80 00",
        "B>H 7E 8E 00",
        "B>H 7E 91 00",
        "H>B 7E 40 04 B0 07 F1 A5",
        "H>B 7E 39 01",
        "B>H 12",
    };
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i;
    // Four characters of "H>B " and 512 bytes of two digits with spaces between them: 4 + 1536 - 1
    // = 1539. A whole flash block is one unit and is not shortened.
    EXPECT_EQ(lines[9].size(), 4 + 512 * 3 - 1);
    EXPECT_EQ(lines[9].substr(0, 16), "H>B 00 01 02 03 ");
    EXPECT_EQ(lines[9].substr(lines[9].size() - 5), "FE FF");
    EXPECT_EQ(lines[10], "B>H 10");
    EXPECT_EQ(kept, lines);
}

// --- Samples ----------------------------------------------------------------------------------

namespace {

// What a reader of the header format takes from it: the defines and each block's words.
struct ParsedImage {
    std::map<std::string, unsigned> defines;
    // Index 0 holds the words of db1 and index 1 those of db2.
    std::vector<uint16_t> words[2];
};

// Goes line by line, with block telling which array it is in, or -1 outside both. Words are taken
// only from lines after an array's declaration and before the line with "};".
ParsedImage parseHeader(const std::string& path) {
    ParsedImage img;
    int block = -1;
    for (const std::string& line : fileLines(path)) {
        std::istringstream in(line);
        std::string first, name, value;
        in >> first;
        if (first == "#define") {
            in >> name >> value;
            // Every value is read as hex, with or without 0x. A length written in decimal as 70
            // would become 112 and fail the checks below. A define without a value makes stoul
            // throw.
            img.defines[name] = unsigned(std::stoul(value, nullptr, 16));
        } else if (line.find("U16 db1 [DB1_LEN]") != std::string::npos) {
            block = 0;
        } else if (line.find("U16 db2 [DB2_LEN]") != std::string::npos) {
            block = 1;
        } else if (line.find("};") != std::string::npos) {
            block = -1;
        } else if (block >= 0) {
            // A line may hold several words, so the search resumes just after each prefix. The
            // four characters that follow it are the digits.
            for (size_t at = line.find("0x"); at != std::string::npos; at = line.find("0x", at + 2))
                img.words[block].push_back(uint16_t(std::stoul(line.substr(at + 2, 4), nullptr, 16)));
        }
    }
    return img;
}

}  // namespace

TEST(Samples, WrittenFilesParseWithRightChecksums) {
    // An empty image, one small enough to upload below, and the largest count a 16-bit length can
    // hold.
    for (unsigned words : {0u, 70u, 65535u}) {
        SCOPED_TRACE(words);
        TempDir scratch;
        const std::string& dir = scratch.path;
        Child child({"--write-samples", dir, "--fi-words", std::to_string(words)});
        EXPECT_EQ(child.readOut(),
                  dir + "/sample_fi.h\n" + dir + "/sample_data.txt\n" + dir + "/km7316b_F03.01.02.bin\n");
        EXPECT_EQ(child.wait(), 0);

        ParsedImage img = parseHeader(dir + "/sample_fi.h");
        EXPECT_EQ(img.defines["N_DB"], 2u);
        // Counted before the other names are looked up, because operator[] would add a missing one
        // with the value 0.
        EXPECT_EQ(img.defines.size(), 11u);
        for (int b = 0; b < 2; ++b) {
            std::string n = "DB" + std::to_string(b + 1);
            ASSERT_EQ(img.words[b].size(), words);
            EXPECT_EQ(img.defines[n + "_LEN"], words);
            // 32 bits are enough even for the largest block: 65535 words of 0xFFFF sum to
            // 4294836225, just below 2^32.
            uint32_t sum = 0;
            for (uint16_t w : img.words[b]) sum += w;
            EXPECT_EQ(img.defines[n + "_CHK_HI"], sum >> 16);
            EXPECT_EQ(img.defines[n + "_CHK_LO"], sum & 0xFFFF);
        }

        std::ifstream data(dir + "/sample_data.txt");
        std::string all((std::istreambuf_iterator<char>(data)), std::istreambuf_iterator<char>());
        size_t values = 0;
        for (size_t at = all.find("0x"); at != std::string::npos; at = all.find("0x", at + 2)) ++values;
        EXPECT_EQ(values, 300u);
        // Opened at its end, so tellg() gives the size; it gives -1 if the file is missing.
        std::ifstream fw(dir + "/km7316b_F03.01.02.bin", std::ios::binary | std::ios::ate);
        EXPECT_EQ(fw.tellg(), 3000);

        // The upload is written out for 70 words only: the header's length 0x46 and the split into
        // two chunks depend on it.
        if (words != 70) continue;
        // The board takes the sample: its checksums agree with the board's rule.
        Bench b;
        EXPECT_EQ(b.exchange(hex("7E 80 00"), 3), "7E 81 00");
        EXPECT_EQ(b.exchange(hex("7E 82 01 02"), 3), "7E 83 00");
        for (int k = 0; k < 2; ++k) {
            std::string n = "DB" + std::to_string(k + 1);
            unsigned ptr = img.defines[n + "_PTR"];
            // Pointer and length go high byte first, while the words in the chunks go low byte
            // first.
            EXPECT_EQ(b.exchange(frame(0x84, {uint8_t(ptr >> 8), uint8_t(ptr), 0x00, 0x46}), 3), "7E 85 00");
            Bytes bytes;
            for (uint16_t w : img.words[k]) bytes = bytes + Bytes{uint8_t(w), uint8_t(w >> 8)};
            // 70 words are 140 bytes: one full chunk of 128 and one of 12.
            EXPECT_EQ(b.exchange(frame(0x86, Bytes(bytes.begin(), bytes.begin() + 128)), 3), "7E 87 00");
            EXPECT_EQ(b.exchange(frame(0x86, Bytes(bytes.begin() + 128, bytes.end())), 3), "7E 87 00");
        }
        EXPECT_EQ(b.exchange(hex("7E 84 04 01 00 00 01"), 3), "7E 85 00");
        Bytes chk = {0x7E, 0x88, 0x04};
        for (const char* name : {"DB1_CHK_HI", "DB1_CHK_LO", "DB2_CHK_HI", "DB2_CHK_LO"})
            chk = chk + Bytes{uint8_t(img.defines[name]), uint8_t(img.defines[name] >> 8)};
        EXPECT_EQ(b.exchange(chk, 3), "7E 89 00");
        EXPECT_EQ(b.exchange(hex("7E 8A 00"), 10), "7E 8B 04 16 73 03 01 7E 8C 00");
    }
}

// A folder that is not there yet is made, parents and all; one that cannot be made is named.
TEST(Samples, MissingFolderIsMadeAndAFolderThatCannotBeIsNamed) {
    TempDir scratch;
    // Two levels are missing, "new" and "samples", so making just the last one would not be
    // enough.
    const std::string dir = scratch.path + "/new/samples";
    Child made({"--write-samples", dir});
    EXPECT_EQ(made.readOut(), dir + "/sample_fi.h\n" + dir + "/sample_data.txt\n" + dir +
                                  "/km7316b_F03.01.02.bin\n");
    EXPECT_EQ(made.wait(), 0);
    EXPECT_EQ(fileLines(dir + "/sample_data.txt").size(), 19u);

    // Below a regular file no folder can be made.
    std::ofstream(scratch.path + "/plain") << "x";
    const std::string blocked = scratch.path + "/plain/samples";
    Child refused({"--write-samples", blocked});
    EXPECT_EQ(refused.readOut(), "");
    const std::string err = refused.readErr();
    // Only the start is compared, as the text after the last colon gives the reason and may differ
    // between systems.
    EXPECT_EQ(err.rfind("km7316b-sim: cannot create " + blocked + ": ", 0), 0u) << err;
    EXPECT_EQ(refused.wait(), 2);
}
