// What tests and benchmarks may see of a TopFrame besides its controls, which they find by id.
// Nothing of the program uses it. Each call reads or sets one fact the window does not show,
// or runs one step the event loop would run.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <wx/string.h>

#include "core/demo/demo_settings.h"
#include "core/log/log_bound.h"
#include "core/log/rx_log_writer.h"
#include "core/log/rx_log_writer.h"
#include "core/protocol/reply_parser.h"

class TopFrame;
class IODevice;
class BinaryFile;
class DataFile;
class FunctionImage;
class wxTimer;

class TopFrameProbe {
public:
    explicit TopFrameProbe(TopFrame& frame) : frame_(frame) {}

    // A transfer's worker holds the session. Meanwhile the calls below that read the port or
    // the session (portOpen to replyState, openPort, useDevice, tick) must not be made.
    bool transferRunning() const;
    // The port, as the frame's session has it.
    bool portOpen() const;
    // The name the next open uses ("" when none is set).
    std::string portName() const;
    // Bytes waiting at the port, not yet read.
    size_t waitingAtPort() const;
    ReplyParser::State replyState() const;
    // Opens the port as an action needing it would, the poll timer following (a failure is
    // left unreported).
    void openPort();
    // Puts `device` (a scripted one) in place of the port, on the same port name, as it is;
    // the poll timer follows whether it is open.
    void useDevice(std::unique_ptr<IODevice> device);

    // The receive poll: its timer, one tick run by hand, and whether a tick is running.
    wxTimer& pollTimer();
    void tick();
    bool insideTick() const;

    // configLog's gathering: text bound for it, as a reply's; shows what was gathered; how
    // often a tick shows it.
    void appendConfigLog(const wxString& text);
    void flushConfigLog();
    void setConfigLogFlush(std::chrono::milliseconds every);
    std::chrono::milliseconds configLogFlush() const;
    // Text for reflashLog, as a reply's; how much text each log window keeps.
    void appendReflashLog(const wxString& text);
    void setLogBound(LogBound bound);
    // Where each log window was last saved ("" before the first save).
    wxString configLogPath() const;
    wxString reflashLogPath() const;
    // Off: receive runs are not counted, and the strip and the rate plot stay as they are (for
    // measuring what they cost).
    void setLinkView(bool on);
    // The receive log file, as a receive run starts it.
    void openRxLog();
    RxLogWriter& rxLog();

    // The board's last word on the two loads.
    bool fiLoaded() const;
    bool dataLoaded() const;
    void setLoaded(bool fi, bool data);

    // What the frame keeps of the choices as last chosen (indices as the choices give them;
    // scrambler and useDataFile 0 or 1) and the number of ports found (at most 255).
    struct Remembered {
        int frameType, mode, baud, frequency, scrambler, filter, useDataFile;
        int portCount;
    };
    Remembered remembered() const;
    // The settings block as Start would collect it now (the fields normalised first).
    DemoSettings collectDemoSettings();

    // The files as picked.
    const FunctionImage& functionImage() const;
    uint16_t functionImageWord(size_t block, size_t index) const;  // block 1 or 2
    const DataFile& dataFile() const;
    const BinaryFile& binaryFile() const;

private:
    TopFrame& frame_;
};
