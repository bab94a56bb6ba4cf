/*
 * Forwards calls from tests straight into the frame, its session and its pages, keeping no state
 * beyond the frame reference. Changing the port, by opening it or swapping the device, is followed
 * by FollowPort(), so the poll timer matches the session again. The remaining calls read a member,
 * set one, or run a handler or page method directly, without the event loop. Everything runs on
 * the caller's thread with no locking, so it belongs on the GUI thread.
 */
#include "gui/top_frame_probe.h"

#include <algorithm>

#include <wx/timer.h>

#include "core/transfer/function_image.h"
#include "gui/configuration_page.h"
#include "gui/link_view.h"
#include "gui/optional_setup_page.h"
#include "gui/reflash_page.h"
#include "gui/top_frame.h"
#include "gui/port_follower.h"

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

// Calls the handler directly, so the tick has finished on return and runs even while the timer is
// stopped. Made from inside another tick, it returns at once because of pollRunning.
void TopFrameProbe::tick() {
    wxTimerEvent event(frame_.pollTimer);
    frame_.OnPollTimer(event);
}

bool TopFrameProbe::insideTick() const { return frame_.pollRunning; }

void TopFrameProbe::appendConfigLog(const wxString& text) { frame_.configuration->AppendLog(text); }
void TopFrameProbe::flushConfigLog() { frame_.configuration->FlushLog(); }
void TopFrameProbe::setConfigLogFlush(std::chrono::milliseconds every) {
    frame_.configuration->logFlush = every;
}
std::chrono::milliseconds TopFrameProbe::configLogFlush() const {
    return frame_.configuration->logFlush;
}
void TopFrameProbe::appendReflashLog(const wxString& text) { frame_.reflash->AppendLog(text); }
void TopFrameProbe::setLogBound(LogBound bound) {
    frame_.configuration->logBound = bound;
    frame_.reflash->logBound = bound;
}
wxString TopFrameProbe::configLogPath() const { return frame_.configuration->logPath; }
wxString TopFrameProbe::reflashLogPath() const { return frame_.reflash->logPath; }
void TopFrameProbe::setLinkView(bool on) { frame_.configuration->linkView->SetEnabled(on); }
void TopFrameProbe::openRxLog() { frame_.configuration->OpenRxLog(); }
RxLogWriter& TopFrameProbe::rxLog() { return frame_.configuration->rxLog; }

bool TopFrameProbe::fiLoaded() const { return frame_.configuration->fiLoaded(); }
bool TopFrameProbe::dataLoaded() const { return frame_.optionalSetup->dataLoaded(); }
void TopFrameProbe::setLoaded(bool fi, bool data) {
    frame_.configuration->SetFiLoaded(fi);
    frame_.optionalSetup->SetDataLoaded(data);
}

TopFrameProbe::Remembered TopFrameProbe::remembered() const {
    const DemoSettingsInput& s = frame_.settings;
    // Filled by position: the order must match the fields of Remembered, and since those are all
    // int, a swapped pair would still compile. The port count is capped, so 300 choices read as
    // 255.
    return {s.frameType, s.mode,   s.baud,
            s.frequency, s.scrambler ? 1 : 0, s.filter,
            s.useDataFile ? 1 : 0, int(std::min<size_t>(frame_.configuration->ports_->Choices().size(), 255))};
}

// Not a plain read: collecting normalises the fields first, so the page may show different text
// afterwards.
DemoSettings TopFrameProbe::collectDemoSettings() {
    return buildDemoSettings(frame_.CollectDemoSettings());
}

const FunctionImage& TopFrameProbe::functionImage() const {
    return *frame_.configuration->functionImage;
}
// Block 1 reads db1, and any other number reads db2. With a length of 4, index 3 gives the last
// word and index 4 gives 0, which looks the same as a stored zero.
uint16_t TopFrameProbe::functionImageWord(size_t block, size_t index) const {
    const FunctionImage& image = functionImage();
    const uint16_t* words = block == 1 ? image.db1Data() : image.db2Data();
    const size_t length = block == 1 ? image.db1Len() : image.db2Len();
    return words != nullptr && index < length ? words[index] : 0;
}
// Refers to the page's own object, not a copy, so don't keep it beyond the page.
const DataFile& TopFrameProbe::dataFile() const { return *frame_.optionalSetup->dataFile; }
const BinaryFile& TopFrameProbe::binaryFile() const { return *frame_.reflash->binaryFile; }
