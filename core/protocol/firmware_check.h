// What a board runs, read back after a flash, and whether it is what the file's name announced.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>

#include <wx/string.h>

#include "core/protocol/board_session.h"

// Kind byte of a VERSION answer that says the board is in its bootloader.
constexpr uint8_t kBootloaderFirmwareKind = 1;
bool isBootloaderAnswer(const Reply& firmware);

// After a flash the board restarts: asks VERSION (opening the port again when closed) until a
// firmware other than the bootloader answers, at most `tries` times, `pause` before each try
// and each answer awaited for `wait`. The last answer, whichever kind, when any came; nothing
// when none did or `cancel` was set. Blocks: for a worker thread or a command line.
std::optional<Reply> askVersionAfterRestart(BoardSession& session,
                                            const std::atomic<bool>* cancel = nullptr,
                                            unsigned tries = 10,
                                            std::chrono::milliseconds pause = std::chrono::milliseconds(500),
                                            std::chrono::milliseconds wait = std::chrono::milliseconds(1000));

// A VERSION answer against a firmware file's name ("..._F03.01.02.bin").
enum class NameMatch { Matches, Differs, NothingAnnounced };
NameMatch matchAgainstName(const Reply& firmware, const wxString& path);
