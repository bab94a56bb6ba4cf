/*
 * Polls a restarting board for its version and compares the answer with the fields in a firmware
 * file's name. The polling loop sleeps in slices that a cancel can cut short, then opens the
 * session if needed, sends the request and awaits the reply. Both the loop and the name check read
 * payload bytes by index, with zero standing in for bytes a short reply lacks.
 */
#include "core/protocol/firmware_check.h"

#include <cstdlib>
#include <thread>

#include "core/transfer/firmware_name.h"

namespace {

uint8_t byteAt(const Reply& reply, size_t index) {
    return index < reply.payload.size() ? reply.payload[index] : 0;
}

bool cancelled(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

// A pause that a cancel cuts short; false when it did.
bool pauseFor(std::chrono::milliseconds length, const std::atomic<bool>* cancel) {
    // The steady clock keeps the pause's length when the wall clock is changed. A zero length
    // skips the loop and leaves just the cancel check.
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) {
        if (cancelled(cancel)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !cancelled(cancel);
}

}  // namespace

bool isBootloaderAnswer(const Reply& firmware) {
    return firmware.action == ReplyAction::Firmware && byteAt(firmware, 0) == kBootloaderFirmwareKind;
}

std::optional<Reply> askVersionAfterRestart(BoardSession& session,
                                            const std::atomic<bool>* cancel, unsigned tries,
                                            std::chrono::milliseconds pause,
                                            std::chrono::milliseconds wait) {
    // Holds a bootloader answer while later tries wait for the application. A cancel discards it
    // and returns nothing.
    std::optional<Reply> last;
    for (unsigned attempt = 0; attempt < tries; ++attempt) {
        // With the defaults, ten tries of 500 ms pause and 1000 ms wait take up to about 15
        // seconds, plus opening and sending.
        if (!pauseFor(pause, cancel)) return std::nullopt;
        // A USB adapter may be gone for a moment while the board restarts.
        if (!session.isOpen() && !session.open().ok()) continue;
        if (!session.requestFirmware().ok()) continue;
        Reply got;
        const Outcome answer = session.await(
            [](const Reply& r) { return r.action == ReplyAction::Firmware; }, got, wait, cancel);
        if (answer.kind == Outcome::Kind::Cancelled) return std::nullopt;
        // Closing makes the next try's isOpen() test fail, so that try opens the port again.
        if (answer.kind == Outcome::Kind::PortFailed) session.close();
        if (!answer.ok()) continue;
        last = got;
        if (!isBootloaderAnswer(got)) break;
    }
    return last;
}

NameMatch matchAgainstName(const Reply& firmware, const wxString& path) {
    const std::optional<FirmwareNameFields> fields = firmwareNameFields(path);
    if (!fields) return NameMatch::NothingAnnounced;
    // The name's version parts are hexadecimal text: "10" is 16 and matches a payload byte of
    // 0x10.
    const auto hex = [](const wxString& s) { return std::strtoul(s.utf8_str(), nullptr, 16); };
    const bool same = fields->kind == long(byteAt(firmware, 0)) &&
                      hex(fields->major) == byteAt(firmware, 1) &&
                      hex(fields->minor) == byteAt(firmware, 2);
    return same ? NameMatch::Matches : NameMatch::Differs;
}
