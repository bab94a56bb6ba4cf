#include "gui/top_frame_probe.h"

#include <wx/timer.h>

#include "core/transfer/function_image.h"
#include "gui/top_frame.h"

bool TopFrameProbe::transferRunning() const { return frame_.transfers.running(); }
bool TopFrameProbe::portOpen() const { return frame_.session.isOpen(); }
std::string TopFrameProbe::portName() const { return frame_.session.port(); }
size_t TopFrameProbe::waitingAtPort() const { return frame_.session.waiting(); }
ReplyParser::State TopFrameProbe::replyState() const { return frame_.session.replyState(); }
void TopFrameProbe::openPort() {
    frame_.session.open();
    frame_.FollowPort();
}

void TopFrameProbe::useDevice(std::unique_ptr<IODevice> device) {
    frame_.session.setDevice(std::move(device));
    frame_.FollowPort();
}

wxTimer& TopFrameProbe::pollTimer() { return frame_.pollTimer; }

void TopFrameProbe::tick() {
    wxTimerEvent event(frame_.pollTimer);
    frame_.OnPollTimer(event);
}

bool TopFrameProbe::insideTick() const { return frame_.pollRunning; }

void TopFrameProbe::appendConfigLog(const wxString& text) { frame_.AppendConfigLog(text); }
void TopFrameProbe::flushConfigLog() { frame_.FlushConfigLog(); }
void TopFrameProbe::setConfigLogFlush(std::chrono::milliseconds every) {
    frame_.configLogFlush = every;
}
std::chrono::milliseconds TopFrameProbe::configLogFlush() const { return frame_.configLogFlush; }
void TopFrameProbe::appendReflashLog(const wxString& text) { frame_.AppendReflashLog(text); }
void TopFrameProbe::setLogBound(LogBound bound) { frame_.logBound = bound; }
wxString TopFrameProbe::configLogPath() const { return frame_.configLogPath; }
wxString TopFrameProbe::reflashLogPath() const { return frame_.reflashLogPath; }
void TopFrameProbe::openRxLog() { frame_.OpenRxLog(); }
RxLogWriter& TopFrameProbe::rxLog() { return frame_.rxLog; }

bool TopFrameProbe::fiLoaded() const { return frame_.fiLoaded; }
bool TopFrameProbe::dataLoaded() const { return frame_.dataLoaded; }
void TopFrameProbe::setLoaded(bool fi, bool data) {
    frame_.fiLoaded = fi;
    frame_.dataLoaded = data;
}

TopFrameProbe::Remembered TopFrameProbe::remembered() const {
    return {frame_.frameTypeIndex, frame_.modeIndex,   frame_.baudIndex,   frame_.frequencyIndex,
            frame_.scrambler,      frame_.filterIndex, frame_.useDataFile, frame_.portCount};
}

DemoSettings TopFrameProbe::collectDemoSettings() {
    frame_.CollectDemoSettings();
    return frame_.demoSettings;
}

const FunctionImage& TopFrameProbe::functionImage() const { return *frame_.functionImage; }
uint16_t TopFrameProbe::functionImageWord(size_t block, size_t index) const {
    const FunctionImage& image = *frame_.functionImage;
    const uint16_t* words = block == 1 ? image.db1Data() : image.db2Data();
    const size_t length = block == 1 ? image.db1Len() : image.db2Len();
    return words != nullptr && index < length ? words[index] : 0;
}
const DataFile& TopFrameProbe::dataFile() const { return *frame_.dataFile; }
const BinaryFile& TopFrameProbe::binaryFile() const { return *frame_.binaryFile; }
