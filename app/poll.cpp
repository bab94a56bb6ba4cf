// The receive poll and the reply dispatch.
#include "app/top_frame.h"

// Moves waiting bytes through the receive buffer into the reply parser: the poll task's.
void TopFrame::OnPollTimer(wxTimerEvent&) {}

// Acts on a reply without payload: the poll task's.
void TopFrame::DispatchReply(uint8_t, wxTextCtrl*) {}

void TopFrame::OpenPort() {
    replyParser.reset();
    ioDevice->open();
}

void TopFrame::ClosePort() {
    replyParser.reset();
    ioDevice->close();
}
