// The Device choice following the machine: a look at the ports every kLookEvery, new ports
// added, a port that left marked gone, and the board on the open port followed: pulled, the
// port is closed and the log says so once; back under its unique identity, it is opened again
// by itself and counts as restarted. A different board is never picked by itself.
#pragma once

#include <chrono>
#include <functional>

#include <wx/event.h>
#include <wx/string.h>
#include <wx/timer.h>

#include "core/protocol/port_choices.h"
#include "core/protocol/ports.h"

class PageHost;
class wxChoice;

class PortFollower : public wxEvtHandler {
public:
    // `choice` shows the entries; `log` writes a line to the page's log. The look's timer runs
    // from here on.
    PortFollower(wxChoice* choice, PageHost& host, std::function<void(const wxString&)> log);
    ~PortFollower() override;

    const PortChoices& Choices() const { return choices_; }
    // The entry at `index` of the choice; null when there is none.
    const PortEntry* EntryAt(int index) const;
    // The operator's pick at `index` has opened: the board on it is followed from now on.
    void Opened(int index);
    // One look: what the timer runs.
    void Look();
    // The picked entry's details in the choice's tooltip.
    void ShowPicked();

    static constexpr std::chrono::milliseconds kLookEvery{1500};

private:
    void OnLookTimer(wxTimerEvent& event);
    // Every entry's text, the choice's selection kept.
    void ShowEntries();
    void FollowOpenPort();
    void BoardGone();
    void BoardBack(const PortEntry& entry);

    wxChoice* choice_;
    PageHost& host_;
    std::function<void(const wxString&)> log_;
    PortChoices choices_;
    PortWatch watch_;
    wxTimer timer_;
};
