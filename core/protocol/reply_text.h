// Texts the application appends to its logs for the board's replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <wx/string.h>

#include "core/link/outcome.h"
#include "core/protocol/reply_parser.h"

namespace reply_text {

// Payload functions take the payload bytes and their count. A byte beyond the count reads as 0.

// 0x0F: "Device is KM7316B \n" when byte 0 is 8, else "Device is unknown \n".
wxString identity(const uint8_t* payload, size_t length);
// 0x42: kind prefix, version "F%02X.%02X.%02X" of bytes 0..2 ("AA.AA.AA" for an unknown kind), "\n".
wxString firmware(const uint8_t* payload, size_t length);
// 0x44: "Firmware CRC: ", "0x%02X, " per byte, "\n".
wxString crc(const uint8_t* payload, size_t length);
// 0x93: the whole line for one frame: "0x%02X, " per byte, then "\n".
// Appended once to the config log and written as is to rx_log.txt.
wxString rxData(const uint8_t* payload, size_t length);
// Any other code with payload: the bytes up to the first zero, decoded in the current locale's
// multibyte encoding; bytes that are not valid there are shown as Latin-1. No line end added.
wxString boardText(const uint8_t* payload, size_t length);

// The text to append for a completed frame that carries a payload (Identity, Firmware, Crc,
// RxData, BoardText); empty for any other action.
wxString forPayload(ReplyAction action, const ReplyParser::Event& event);
// The same for a reply the session's poll returned.
wxString forReply(const Reply& reply);

// The config log text of a reply without payload; empty when the action logs nothing here
// (None, and the two upload rows, whose texts belong to the uploads).
wxString forStatusReply(ReplyAction action, bool receiveMode);

// Where a reply that no operation waits for goes, the same in the window and the command line.
enum class ReplyPlace {
    ReflashLog,    // the board's answers to ID, VERSION and CRC
    ReceivedData,  // an RxData line: the log and the receive log file
    BoardText,     // the board's own words
    ConfigLog,     // the fixed texts of the replies without payload
    Nowhere,
};
struct RoutedReply {
    ReplyPlace place = ReplyPlace::Nowhere;
    wxString text;
    // What the reply says of the two loads, when it says anything.
    std::optional<bool> imageLoaded;
    std::optional<bool> dataLoaded;
};
RoutedReply route(const Reply& reply, bool receiveMode);

// The board's verdict on a whole data Load, as the log shows it: "Data file loaded\n" for a
// Load that succeeded, "Failed to load the data file!\n" when the board answered
// DataLoadFailed, empty when no verdict came (the Load failed before it).
wxString dataVerdictText(const Outcome& load);

// Fixed log texts of the replies without payload.
extern const char* const kFILoaded;        // "FI loaded\n"
extern const char* const kFILoadFailed;    // "Failed to load the FI!\n"
extern const char* const kRxStarted;       // "Rx started\n"
extern const char* const kTxStarted;       // "Tx started\n"
extern const char* const kRxStopped;       // "Rx stopped\n"
extern const char* const kTxStopped;       // "Tx stopped\n"
extern const char* const kTxPrbsStarted;   // "Tx PRBS started\n"
extern const char* const kTxNullStarted;   // "Tx NULL started\n"
extern const char* const kDataLoaded;      // "Data file loaded\n"
extern const char* const kDataLoadFailed;  // "Failed to load the data file!\n"

// The two lines logged after a Function Image upload:
// "Product Code: %04X\n" and "FI Version:   %04X\n" (three blanks).
wxString productCodeLine(uint16_t productCode);
wxString fiVersionLine(uint16_t fiVersion);
// Both lines, in that order.
wxString productCodeLines(uint16_t productCode, uint16_t fiVersion);

}  // namespace reply_text
