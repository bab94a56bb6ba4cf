/*
 * Turns replies into the lines shown to the operator and picks the place where each belongs.
 * route() is the entry point for a whole reply: payload replies go through forReply() and
 * forPayload() to a formatter for their action, while the others take a fixed line from
 * forStatusReply(). The formatters work on a pointer and a length, so they serve parser events and
 * stored replies alike. No state is kept between calls.
 */
#include "core/protocol/reply_text.h"

#include <cstring>
#include <string>


namespace reply_text {

const char* const kFILoaded = "FI loaded\n";
const char* const kFILoadFailed = "Failed to load the FI!\n";
const char* const kRxStarted = "Rx started\n";
const char* const kTxStarted = "Tx started\n";
const char* const kRxStopped = "Rx stopped\n";
const char* const kTxStopped = "Tx stopped\n";
const char* const kTxPrbsStarted = "Tx PRBS started\n";
const char* const kTxNullStarted = "Tx NULL started\n";
const char* const kDataLoaded = "Data file loaded\n";
const char* const kDataLoadFailed = "Failed to load the data file!\n";

namespace {

constexpr uint8_t kDeviceKindKM7316B = 8;

// A missing byte reads as zero, so short payloads still format.
uint8_t byteAt(const uint8_t* payload, size_t length, size_t i) {
    return i < length ? payload[i] : 0;
}

// "0x%02X, " for each byte, built without per-byte formatting calls: RxData lines run at wire rate.
void appendHexList(std::string& out, const uint8_t* payload, size_t length) {
    static const char kHex[] = "0123456789ABCDEF";
    // Appends behind existing text, such as the CRC heading. Each byte takes exactly six
    // characters, so the string grows once and is then filled through a pointer; 0x3F becomes
    // "0x3F, ". The separator also follows the last byte.
    const size_t start = out.size();
    out.resize(start + 6 * length);
    char* p = &out[start];
    for (size_t i = 0; i < length; ++i) {
        *p++ = '0';
        *p++ = 'x';
        *p++ = kHex[payload[i] >> 4];
        *p++ = kHex[payload[i] & 0x0F];
        *p++ = ',';
        *p++ = ' ';
    }
}

}  // namespace

wxString identity(const uint8_t* payload, size_t length) {
    return byteAt(payload, length, 0) == kDeviceKindKM7316B ? "Device is KM7316B \n"
                                                            : "Device is unknown \n";
}

wxString firmware(const uint8_t* payload, size_t length) {
    const uint8_t kind = byteAt(payload, length, 0);
    wxString text;
    switch (kind) {
    case 1: text = "KM7316B Bootloader: "; break;
    case 2: text = "KM7316B Script Handler: "; break;
    case 3: text = "KM7316B ZERAVEL-22: "; break;
    // Returns at once, because the version bytes are shown for known kinds only.
    default: return "Unknown Firmware: AA.AA.AA\n";
    }
    // Payload 03 01 02 gives "KM7316B ZERAVEL-22: F03.01.02".
    text += wxString::Format("F%02X.%02X.%02X", kind, byteAt(payload, length, 1),
                             byteAt(payload, length, 2));
    text += "\n";
    return text;
}

wxString crc(const uint8_t* payload, size_t length) {
    std::string text = "Firmware CRC: ";
    appendHexList(text, payload, length);
    text += '\n';
    return wxString::FromAscii(text.c_str());
}

wxString rxData(const uint8_t* payload, size_t length) {
    std::string text;
    // Six characters a byte plus the newline, so neither append has to reallocate.
    text.reserve(6 * length + 1);
    appendHexList(text, payload, length);
    text += '\n';
    return wxString::FromAscii(text.c_str());
}

wxString boardText(const uint8_t* payload, size_t length) {
    // Stops at the first zero byte or at the length, whichever comes first. The bound matters for
    // a stored reply, whose vector has no zero behind the payload.
    const size_t n = strnlen(reinterpret_cast<const char*>(payload), length);
    // Returning here keeps the empty result below unambiguous: with n above zero, empty text means
    // that decoding failed.
    if (n == 0) return wxString();
    const char* bytes = reinterpret_cast<const char*>(payload);
    wxString text(bytes, wxConvLibc, n);
    // The locale's decoder gives nothing for invalid bytes; show them rather than lose the line.
    if (text.empty()) text = wxString(bytes, wxConvISO8859_1, n);
    return text;
}

wxString forPayload(ReplyAction action, const ReplyParser::Event& event) {
    switch (action) {
    case ReplyAction::Identity: return identity(event.payload, event.length);
    case ReplyAction::Firmware: return firmware(event.payload, event.length);
    case ReplyAction::Crc: return crc(event.payload, event.length);
    case ReplyAction::RxData: return rxData(event.payload, event.length);
    case ReplyAction::BoardText: return boardText(event.payload, event.length);
    default: return wxString();
    }
}

// Rebuilds an event so that stored replies share the formatters. Its payload points into the reply
// and is used only during this call.
wxString forReply(const Reply& reply) {
    ReplyParser::Event event;
    event.kind = reply.payload.empty() ? ReplyParser::Event::Kind::Dispatch
                                       : ReplyParser::Event::Kind::Show;
    event.code = reply.code;
    event.payload = reply.payload.data();
    event.length = reply.payload.size();
    return forPayload(reply.action, event);
}

wxString forStatusReply(ReplyAction action, bool receiveMode) {
    switch (action) {
    case ReplyAction::FILoaded: return kFILoaded;
    case ReplyAction::FILoadFailed: return kFILoadFailed;
    // The board sends the same start and stop codes for both directions, so the caller's mode
    // decides between the Rx and Tx wording.
    case ReplyAction::StartEcho: return receiveMode ? kRxStarted : kTxStarted;
    case ReplyAction::StopEcho: return receiveMode ? kRxStopped : kTxStopped;
    case ReplyAction::TxPrbsStarted: return kTxPrbsStarted;
    case ReplyAction::TxNullStarted: return kTxNullStarted;
    case ReplyAction::DataLoaded: return kDataLoaded;
    case ReplyAction::DataLoadFailed: return kDataLoadFailed;
    default: return wxString();
    }
}

wxString dataVerdictText(const Outcome& load) {
    if (load.ok()) return kDataLoaded;
    // The failure line needs an answer from the board at the final step. A load that ended
    // earlier, or without an answer, gives empty text.
    if (load.step == Step::DataLoaded && load.answered) return kDataLoadFailed;
    return wxString();
}

RoutedReply route(const Reply& reply, bool receiveMode) {
    RoutedReply routed;
    switch (reply.action) {
    case ReplyAction::Identity:
    case ReplyAction::Firmware:
    case ReplyAction::Crc: routed.place = ReplyPlace::ReflashLog; break;
    case ReplyAction::RxData: routed.place = ReplyPlace::ReceivedData; break;
    case ReplyAction::BoardText: routed.place = ReplyPlace::BoardText; break;
    case ReplyAction::FILoaded:
    case ReplyAction::FILoadFailed:
        // Set only for the two image verdicts, so other replies leave the field at its default;
        // dataLoaded below works the same way.
        routed.imageLoaded = reply.action == ReplyAction::FILoaded;
        break;
    case ReplyAction::DataLoaded:
    case ReplyAction::DataLoadFailed:
        routed.dataLoaded = reply.action == ReplyAction::DataLoaded;
        break;
    default: break;
    }
    // Payload replies keep the place chosen above even if their text turns out empty, as with a
    // board text that starts with a zero byte.
    if (routed.place != ReplyPlace::Nowhere) {
        routed.text = forReply(reply);
        return routed;
    }
    routed.text = forStatusReply(reply.action, receiveMode);
    // Replies without a line, such as LoadFIAck, stay at Nowhere.
    if (!routed.text.empty()) routed.place = ReplyPlace::ConfigLog;
    return routed;
}

wxString productCodeLine(uint16_t productCode) {
    // Four digits with leading zeros: 0x1A prints as 001A.
    return wxString::Format("Product Code: %04X\n", unsigned(productCode));
}

wxString fiVersionLine(uint16_t fiVersion) {
    // The extra spaces line the value up under the product code's, both starting after 14
    // characters.
    return wxString::Format("FI Version:   %04X\n", unsigned(fiVersion));
}

wxString productCodeLines(uint16_t productCode, uint16_t fiVersion) {
    return productCodeLine(productCode) + fiVersionLine(fiVersion);
}

}  // namespace reply_text
