/*
 * Parses host bytes one at a time into request frames and produces the units a board would send
 * back, without touching a descriptor or a clock. Board pushes bytes through feed(), which drives
 * a state machine; a completed frame goes to the bootloader or the script handler, whose answers
 * are appended to `out`. Demo frames take a second path: they are made on demand and pulled with
 * peekStream() and popStream(). Upload sessions, the flash download, the running demo and the
 * silent flag live in members with no lock of their own, so Board calls in under its mutex.
 */
#include "sim/board_logic.h"

#include <algorithm>
#include <cstdio>

#include "sim/crc32.h"
#include "sim/rtcm.h"
#include "sim/protocol.h"
#include "sim/samples.h"

namespace sim {
namespace {

// A unit left half-received this long is dropped, as the board's parser times out.
constexpr auto kPartialTimeout = std::chrono::seconds(2);
constexpr auto kSecondFILoadedDelay = std::chrono::milliseconds(50);

// High byte first, the order of block headers, data lengths and demo settings: 01 2C gives 300.
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
// Low byte first, the order of image words and their checksums: 01 2C gives 0x2C01. Mixing the two
// up would make every image sum fail.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

std::vector<uint8_t> textPayload(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The sum is kept in 32 bits, since finishFi() compares it with two checksum words joined
// together.
uint32_t blockSum(const std::vector<uint16_t>& words) {
    uint32_t sum = 0;
    for (uint16_t w : words) sum += w;
    return sum;
}

}  // namespace

BoardLogic::BoardLogic(const Options& options) : opt_(options) {
    bootloader_ = options.startInBootloader;
    firmware_ = options.firmware.empty() ? builtInImage() : options.firmware;
}

// Carries the old firmware option across the swap, so new options never replace the image.
// Sessions, counters and the silent flag are left as they are.
void BoardLogic::setOptions(const Options& options) {
    std::vector<uint8_t> keep;
    keep.swap(opt_.firmware);
    opt_ = options;
    opt_.firmware.swap(keep);
}

// Bytes outside a frame are gathered and traced as one line. Board calls this after each batch of
// input, so junk with no frame behind it still shows up.
void BoardLogic::flushJunk() {
    if (junk_.empty()) return;
    if (trace_) trace_(junk_);
    junk_.clear();
}

// `now` is the byte's arrival time on the wire, which may be earlier than the moment it is
// processed. At most one request completes per call.
void BoardLogic::feed(uint8_t b, TimePoint now, std::vector<Unit>& out) {
    // The timeout is noticed only when another byte comes. That byte is not lost: the state falls
    // back to Idle and the switch below treats it as the first of something new.
    if (state_ != ParseState::Idle && now - lastByte_ > kPartialTimeout) {
        protocolError();
        if (state_ == ParseState::RawBlock) {
            // Finished blocks were traced as they completed, so only the tail is shown: with two
            // blocks taken, the bytes from 2 * kFlashBlockSize on. The whole download is then
            // forgotten, finished blocks included.
            unit_.assign(flash_.image.begin() + flash_.taken * kFlashBlockSize, flash_.image.end());
            flash_ = Flash{};
        }
        if (trace_) trace_(unit_);
        state_ = ParseState::Idle;
    }
    lastByte_ = now;
    switch (state_) {
    case ParseState::Idle:
        if (b != kFrameStart) {
            junk_.push_back(b);
            return;
        }
        flushJunk();
        unit_.assign(1, b);
        state_ = ParseState::Code;
        return;
    case ParseState::Code:
        unit_.push_back(b);
        code_ = b;
        // This request has no length byte, so `length_` still holds the value of an earlier frame.
        // Handlers must deal with it before they check lengths.
        if (code_ == kWhoAreYou) return frameComplete(now, out);
        state_ = ParseState::Length;
        return;
    case ParseState::Length:
        unit_.push_back(b);
        length_ = b;
        // Here the length byte is the number of flash blocks, not a payload size; waiting for a
        // payload would swallow the first block.
        if (code_ == kArmCodeFlashReq) return frameComplete(now, out);
        // The checksum request's length byte does not give its payload size: lengthIsRight() wants
        // 4, while fiStep() reads four 16-bit words. The size therefore comes from a constant.
        need_ = code_ == kFICheckSum ? kFICheckSumPayload : length_;
        if (need_ == 0) return frameComplete(now, out);
        state_ = ParseState::Payload;
        return;
    case ParseState::Payload:
        unit_.push_back(b);
        // The 3 stands for the start byte, the code and the length. Payload bytes are not searched
        // for a start byte, so any value may occur in them.
        if (unit_.size() == 3 + need_) frameComplete(now, out);
        return;
    case ParseState::Settings:
        unit_.push_back(b);
        if (unit_.size() == 3 + kSettingsSize) {
            // Idle must be set before the next byte, as the settings block has no other end mark
            // than its size.
            state_ = ParseState::Idle;
            if (trace_) trace_(unit_);
            startDemo(now, out);
        }
        return;
    case ParseState::RawBlock:
        flash_.image.push_back(b);
        // The image grows across all blocks, so the block boundary is counted from its beginning:
        // the first at one block size, the second at two.
        if (flash_.image.size() == (flash_.taken + 1) * kFlashBlockSize) rawBlockComplete(now, out);
        return;
    }
}

void BoardLogic::frameComplete(TimePoint now, std::vector<Unit>& out) {
    // Set first, because the code below may move on to Settings or RawBlock and that choice must
    // stand.
    state_ = ParseState::Idle;
    ++requests_;
    // With silentAfter at 3, three requests are answered and the fourth is not; a negative value
    // turns this off. Nothing here clears the flag again: Board gets a talking board by building a
    // new BoardLogic.
    if (opt_.silentAfter >= 0 && requests_ > uint64_t(opt_.silentAfter)) silent_ = true;
    // StartDemo is one unit with the settings block that follows it.
    if (code_ == kStartDemo && length_ == 0 && !bootloader_) {
        // The trace waits too, so request and settings appear as one line.
        state_ = ParseState::Settings;
        return;
    }
    if (trace_) trace_(unit_);
    if (bootloader_)
        handleBootloader(now, out);
    else
        handleScript(now, out);
}

// The length byte each request must carry; the chunk requests take 1 to 128.
bool BoardLogic::lengthIsRight() const {
    switch (code_) {
    case kSendNdb: return length_ == 1;
    case kSendDataHdr: return length_ == 2;
    case kSendDbHdr:
    case kReFlash:
    case kFICheckSum: return length_ == 4;
    case kSendDbData:
    case kSendData: return length_ >= 1 && length_ <= kMaxChunk;
    default: return length_ == 0;
    }
}

// Each `break` leads to the protocol error at the end: a refused request gets no answer at all.
void BoardLogic::handleBootloader(TimePoint now, std::vector<Unit>& out) {
    switch (code_) {
    case kWhoAreYou: return answerIdentity(out);
    case kFirmwareReq:
        if (!lengthIsRight()) break;
        return answerFirmware(opt_.boot, out);
    case kCrcReq:
        if (!lengthIsRight()) break;
        return answerCrc(out);
    case kArmCodeFlashReq:
        if (length_ == 0) break;  // nothing to take: refused
        flash_ = Flash{};
        flash_.blocks = length_;
        // From here input is raw data with no framing. The handshake byte then invites the host to
        // send the first block.
        state_ = ParseState::RawBlock;
        return flashHandshake(kFlashReady, now, out);
    default: break;
    }
    protocolError();
}

void BoardLogic::handleScript(TimePoint now, std::vector<Unit>& out) {
    if (code_ == kWhoAreYou) return answerIdentity(out);
    // This check also protects the steps below, which read fixed payload positions without looking
    // at the size again.
    if (!lengthIsRight()) return protocolError();
    switch (code_) {
    case kFirmwareReq: return answerFirmware(opt_.script, out);
    case kCrcReq: return answerCrc(out);
    case kReFlash: return reFlash(now, out);
    case kLoadFIReq:
    case kSendNdb:
    case kSendDbHdr:
    case kSendDbData:
    case kFICheckSum:
    case kFIProdCode: return fiStep(now, out);
    case kLoadDataReq:
    case kSendDataHdr:
    case kSendData: return dataStep(now, out);
    case kStopDemo:
        demo_.active = false;
        // Frames made but not yet taken by Board are discarded. Units it has already popped still
        // go out.
        demo_.pending.clear();
        return reply(kStopDemo, {}, now, out);
    default: return protocolError();
    }
}

// Answers the request in `code_`. An empty payload marks the unit as an ack, which is what Board's
// late duplicates are made from.
void BoardLogic::reply(uint8_t code, const std::vector<uint8_t>& payload, TimePoint now,
                       std::vector<Unit>& out) {
    if (silent_) return;
    // The option names a request code, not a reply code. Upload steps are acknowledged with the
    // request code plus one, so plus two is wrong for them: 0x10 would get 0x12 instead of 0x11.
    if (opt_.wrongAck >= 0 && code_ == uint8_t(opt_.wrongAck)) code = uint8_t(code_ + 2);
    Unit u;
    u.ready = now;
    u.ack = payload.empty();
    u.bytes = {kFrameStart, code};
    if (code_ != kWhoAreYou) u.bytes.push_back(uint8_t(payload.size()));
    u.bytes.insert(u.bytes.end(), payload.begin(), payload.end());
    out.push_back(std::move(u));
}

// For messages that are no direct answer: the length byte is always present, the wrong-ack fault
// does not apply, and the unit is not marked as an ack.
void BoardLogic::report(uint8_t code, const std::vector<uint8_t>& payload, TimePoint ready,
                        std::vector<Unit>& out) {
    if (silent_) return;
    Unit u;
    u.ready = ready;
    u.bytes = {kFrameStart, code, uint8_t(payload.size())};
    u.bytes.insert(u.bytes.end(), payload.begin(), payload.end());
    out.push_back(std::move(u));
}

void BoardLogic::answerIdentity(std::vector<Unit>& out) {
    // Kind, then a name, a serial number and a hardware revision nobody interprets.
    std::vector<uint8_t> p = {opt_.deviceKind, 'K', 'M', '7', '3', '1', '6', 'B', 0,
                              0x00, 0x01, 0x2C, 0x5A, 0x02};
    // feed() has just stored the arrival time in `lastByte_`, so it serves as the ready time.
    reply(kWhoAreYou, p, lastByte_, out);
}

void BoardLogic::answerFirmware(const FirmwareVersion& v, std::vector<Unit>& out) {
    reply(kFirmwareAck, {v.kind, v.major, v.minor}, lastByte_, out);
}

void BoardLogic::answerCrc(std::vector<Unit>& out) {
    // Computed afresh on each request, so it follows a flash download without further bookkeeping.
    uint32_t crc = crc32(firmware_.data(), firmware_.size());
    reply(kCrcAck, {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)},
          lastByte_, out);
}

void BoardLogic::reFlash(TimePoint now, std::vector<Unit>& out) {
    const uint8_t* p = unit_.data() + 3;
    uint32_t guard = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    // A wrong guard word leaves the script handler running and everything loaded in place.
    if (guard != kReflashGuardWord) return protocolError();
    bootloader_ = true;
    demo_ = Demo{};
    fi_ = FiSession{};
    data_ = DataSession{};
    // Success has no reply of its own. These stale bytes look like ready handshakes that came
    // before any flash request, so a host must not count them.
    if (opt_.stale > 0 && !silent_) {
        Unit u;
        u.kind = Unit::Kind::Noise;
        u.ready = now;
        u.bytes.assign(opt_.stale, kFlashReady);
        out.push_back(std::move(u));
    }
}

// The Function Image upload: every request is acknowledged so the host's stop-and-wait goes on;
// a request out of its place spoils the load, which ends in FILoadFailed.
void BoardLogic::fiStep(TimePoint now, std::vector<Unit>& out) {
    const uint8_t* p = unit_.data() + 3;
    auto outOfPlace = [&] {
        protocolError();
        fi_.bad = true;
    };
    switch (code_) {
    case kLoadFIReq:
        // Accepted at any stage: it discards a half-done upload and clears the `bad` mark.
        fi_ = FiSession{};
        fi_.stage = FiStage::Ndb;
        return reply(kLoadFIReq + 1, {}, now, out);
    case kSendNdb:
        if (fi_.stage != FiStage::Ndb) {
            outOfPlace();
        } else {
            fi_.image.nDb = p[0];
            fi_.stage = FiStage::Header;
            fi_.block = 0;
        }
        return reply(kSendNdb + 1, {}, now, out);
    case kSendDbHdr:
        if (fi_.stage != FiStage::Header) {
            outOfPlace();
        } else {
            int b = fi_.block;
            fi_.image.ptr[b] = be16(p);
            fi_.image.len[b] = be16(p + 2);
            // Only blocks 0 and 1 carry data. The header of block 2 ends the sequence whatever its
            // length, which also keeps `b` within 0 to 2.
            if (b == 2)
                fi_.stage = FiStage::CheckSum;
            else if (fi_.image.len[b] == 0)
                fi_.block = b + 1;
            else
                fi_.stage = FiStage::Data;
        }
        return reply(kSendDbHdr + 1, {}, now, out);
    case kSendDbData:
        if (fi_.stage != FiStage::Data) {
            outOfPlace();
        } else {
            std::vector<uint8_t>& bytes = fi_.bytes[fi_.block];
            bytes.insert(bytes.end(), p, p + length_);
            // The header counts 16-bit words. A length of 100 means 200 bytes, which could come as
            // chunks of 128 and 72.
            size_t expected = size_t(fi_.image.len[fi_.block]) * 2;
            if (bytes.size() > expected) outOfPlace();
            // An overrun also moves on to the next header: the load is already spoiled, but the
            // host can finish its sequence and get the failure report.
            if (bytes.size() >= expected) {
                fi_.stage = FiStage::Header;
                ++fi_.block;
            }
        }
        return reply(kSendDbData + 1, {}, now, out);
    case kFICheckSum:
        if (fi_.stage != FiStage::CheckSum) {
            outOfPlace();
        } else {
            for (int i = 0; i < 4; ++i) fi_.image.checksums[i] = le16(p + 2 * i);
            fi_.stage = FiStage::ProdCode;
        }
        return reply(kFICheckSum + 1, {}, now, out);
    default:  // FIProdCode
        // The reply must be queued ahead of the load result, as the host is still waiting for it.
        reply(kFIProdCodeAck,
              {uint8_t(opt_.productCode), uint8_t(opt_.productCode >> 8), uint8_t(opt_.fiVersion),
               uint8_t(opt_.fiVersion >> 8)},
              now, out);
        return finishFi(now, out);
    }
}

void BoardLogic::finishFi(TimePoint now, std::vector<Unit>& out) {
    bool inPlace = fi_.stage == FiStage::ProdCode;
    if (!inPlace) protocolError();
    LoadedImage& img = fi_.image;
    bool sumsMatch = true;
    for (int b = 0; b < 2; ++b) {
        const std::vector<uint8_t>& bytes = fi_.bytes[b];
        img.words[b].clear();
        // Pairs bytes into words; an odd byte at the end, possible after an overrun or a
        // broken-off block, is left out.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) img.words[b].push_back(le16(&bytes[i]));
        // Each block's sum comes as two words, high one first: 0x0001 and 0x2345 mean 0x00012345.
        uint32_t expected = uint32_t(img.checksums[2 * b]) << 16 | img.checksums[2 * b + 1];
        if (blockSum(img.words[b]) != expected) sumsMatch = false;
    }
    bool loaded = inPlace && !fi_.bad && sumsMatch && !opt_.fiFail;
    if (loaded) {
        // Replaced only on success, so a failed upload leaves the last accepted image readable.
        loadedImage_ = img;
        report(kFILoaded, {}, now, out);
        // A second report, so the host's poll sees one after its upload has taken the first.
        report(kFILoaded, {}, now + kSecondFILoadedDelay, out);
    } else {
        report(kFILoadFailed, {}, now, out);
    }
    // The session is over either way. A repeated product code request finds no stage to match and
    // reports a failed load.
    fi_ = FiSession{};
}

void BoardLogic::dataStep(TimePoint now, std::vector<Unit>& out) {
    const uint8_t* p = unit_.data() + 3;
    switch (code_) {
    case kLoadDataReq:
        data_ = DataSession{};
        data_.stage = DataStage::Header;
        return reply(kLoadDataReq + 1, {}, now, out);
    case kSendDataHdr:
        // Acknowledged before the stage is checked, so an out-of-place header is counted as an
        // error but does not stall the host.
        reply(kSendDataHdr + 1, {}, now, out);
        if (data_.stage != DataStage::Header) return protocolError();
        data_.expected = be16(p);
        data_.stage = DataStage::Data;
        // With nothing to wait for, no data request would ever end the load, so it ends here.
        if (data_.expected == 0) finishData(now, out);
        return;
    default:  // SendData
        reply(kSendData + 1, {}, now, out);
        if (data_.stage != DataStage::Data) return protocolError();
        data_.bytes.insert(data_.bytes.end(), p, p + length_);
        if (data_.bytes.size() > data_.expected) {
            protocolError();
            data_.bad = true;
        }
        // Runs on an overrun as well, where `bad` turns the result into a failure.
        if (data_.bytes.size() >= data_.expected) finishData(now, out);
        return;
    }
}

void BoardLogic::finishData(TimePoint now, std::vector<Unit>& out) {
    bool loaded = !data_.bad && !opt_.dataFail;
    if (loaded) loadedData_ = data_.bytes;
    report(loaded ? kDataLoaded : kDataLoadFailed, {}, now, out);
    data_ = DataSession{};
}

void BoardLogic::startDemo(TimePoint now, std::vector<Unit>& out) {
    const uint8_t* s = unit_.data() + 3;
    lastSettings_.assign(s, s + kSettingsSize);
    reply(kStartDemo, {}, now, out);

    // Drops whatever an earlier demo still had pending, so a restart never mixes two streams.
    demo_ = Demo{};
    demo_.mode = s[6];
    demo_.headerLength = s[0];
    demo_.dataLength = be16(s + 1);
    demo_.frames = be16(s + 3);
    demo_.start = now;
    // Reseeded on each start, so the same seed and settings give the same random data.
    demo_.prng = Prng(opt_.seed);
    // A radio frame's air time: header and data at 4800 or 9600 baud, 8 bits a byte.
    unsigned airBaud = s[7] == 1 ? 9600 : 4800;
    // A header of 8 and data of 52 bytes are 480 bits: 100 ms at 4800 baud, 50 ms at 9600.
    demo_.frameTime = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>((demo_.headerLength + demo_.dataLength) * 8.0 / airBaud));
    switch (demo_.mode) {
    case 0:  // RX RTCM
    case 1:  // TX RTCM
    case 4:  // RX RAW
    case 5:  // TX RAW
        demo_.active = demo_.frames > 0;
        break;
    // Modes 2 and 3 only report their start; the demo stays inactive and no frames follow.
    case 2: report(kTxPrbsStarted, {}, now, out); break;
    case 3: report(kTxNullStarted, {}, now, out); break;
    default: break;
    }
}

// Numbers start at 1 and a frame is due at the end of its air time: with 100 ms each, frame 3 is
// due 300 ms after the start.
void BoardLogic::makeDemoFrame() {
    unsigned k = ++demo_.sent;
    // At the wire rate a frame is due at once: the pacing puts its first byte right behind the
    // last byte of the one before, not at the moment the board woke up to make it.
    TimePoint ready = opt_.rxWire ? TimePoint{} : demo_.start + demo_.frameTime * k;
    bool receiving = demo_.mode == 0 || demo_.mode == 4;
    // Done before the drop below can return, or a dropped last frame would keep the demo running.
    if (demo_.sent >= demo_.frames) demo_.active = false;
    // With dropEvery at 3, frames 3, 6 and 9 are lost. Their numbers are used up, so the host sees
    // a gap in the text lines.
    if (receiving && opt_.dropEvery > 0 && k % opt_.dropEvery == 0) {
        ++framesDropped_;  // lost on the air: the board says nothing of it
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, receiving ? "Frame %u of %u\n" : "Sent frame %u of %u\n", k,
                  demo_.frames);
    std::vector<Unit> units;
    report(kBoardText, textPayload(text), ready, units);
    if (receiving) {
        const bool rtcm = opt_.rtcm && demo_.mode == 0;
        const bool corrupt = rtcm && opt_.corruptEvery > 0 && k % opt_.corruptEvery == 0;
        unsigned number = 0;
        std::vector<uint8_t> data;
        if (rtcm) {
            data = rtcmFrame(k - 1, demo_.prng, corrupt, number);
        } else {
            data.resize(demo_.dataLength);
            for (uint8_t& b : data) b = demo_.prng.byte();
        }
        for (size_t at = 0; at < data.size();) {
            // Splits the data into reports of at most kMaxRxPayload bytes, the last one taking the
            // rest. All share one ready time, so pacing alone spreads them.
            size_t n = std::min(data.size() - at, kMaxRxPayload);
            report(kRxData, std::vector<uint8_t>(data.begin() + at, data.begin() + at + n), ready,
                   units);
            units.back().rxPayload = n;
            at += n;
        }
        if (!data.empty()) {
            // Only the last piece carries the frame's marks, so Board counts a frame once, when it
            // has been written completely.
            units.back().frameEnd = true;
            units.back().rtcmNumber = rtcm ? int(number) : -1;
            units.back().rtcmCorrupt = corrupt;
        }
    }
    for (Unit& u : units) demo_.pending.push_back(std::move(u));
}

// Makes frames only when none is pending, so a long demo is never held in memory whole. It loops
// because a dropped frame adds nothing. The pointer is good until the queue next changes.
const Unit* BoardLogic::peekStream() {
    if (silent_) return nullptr;
    while (demo_.pending.empty() && demo_.active) makeDemoFrame();
    return demo_.pending.empty() ? nullptr : &demo_.pending.front();
}

// Call only after peekStream() returned a unit: an empty queue is not checked for.
Unit BoardLogic::popStream() {
    Unit u = std::move(demo_.pending.front());
    demo_.pending.pop_front();
    return u;
}

void BoardLogic::flashHandshake(uint8_t byte, TimePoint now, std::vector<Unit>& out) {
    // Checked before each handshake: 0 silences the very first ready byte, 2 the one due after the
    // second block.
    if (opt_.flashSilentAfter >= 0 && flash_.taken >= size_t(opt_.flashSilentAfter)) silent_ = true;
    if (silent_) return;
    // Only the ready byte is falsified; the final done byte goes out unchanged.
    if (byte == kFlashReady && opt_.badReady) byte = kFlashNotReady;
    Unit u;
    u.kind = Unit::Kind::Handshake;
    u.ready = now;
    u.bytes = {byte};
    out.push_back(std::move(u));
}

void BoardLogic::rawBlockComplete(TimePoint now, std::vector<Unit>& out) {
    ++flash_.taken;
    ++flashBlocks_;
    if (trace_)
        trace_(std::vector<uint8_t>(flash_.image.end() - kFlashBlockSize, flash_.image.end()));
    // The ready byte after each block asks for the next one, so the host sends block by block.
    if (flash_.taken < flash_.blocks) return flashHandshake(kFlashReady, now, out);
    state_ = ParseState::Idle;
    flashHandshake(kFlashDone, now, out);
    // If the board fell silent on the last handshake, the old firmware stays and the bootloader
    // goes on running.
    if (silent_) return;
    // The written blocks, padding included, are the firmware now; the script handler starts.
    firmware_ = std::move(flash_.image);
    flash_ = Flash{};
    bootloader_ = false;
}

}  // namespace sim
