#include "gui/port_follower.h"

#include <utility>

#include <wx/choice.h>

#include "gui/page_host.h"

PortFollower::PortFollower(wxChoice* choice, PageHost& host,
                           std::function<void(const wxString&)> log)
    : choice_(choice), host_(host), log_(std::move(log)), timer_(this) {
    const std::vector<PortEntry> first = findSerialDevices();
    choices_ = PortChoices(first);
    watch_ = PortWatch(first);
    ShowEntries();
    Bind(wxEVT_TIMER, &PortFollower::OnLookTimer, this);
    timer_.Start(int(kLookEvery.count()));
}

PortFollower::~PortFollower() { timer_.Stop(); }

const PortEntry* PortFollower::EntryAt(int index) const {
    if (index < 0 || size_t(index) >= choices_.size()) return nullptr;
    return &choices_.choices()[size_t(index)].entry;
}

void PortFollower::Opened(int index) {
    if (const PortEntry* entry = EntryAt(index)) watch_.follow(*entry);
    ShowPicked();
}

void PortFollower::OnLookTimer(wxTimerEvent&) { Look(); }

void PortFollower::Look() {
    // The worker has the session; the changes wait for the next look.
    if (host_.Transferring()) return;
    FollowOpenPort();
    std::vector<PortEntry> now = findSerialDevices();
    if (choices_.update(now)) ShowEntries();
    const PortWatch::Changes changes = watch_.look(std::move(now));
    if (changes.followedGone) BoardGone();
    if (changes.returned) BoardBack(*changes.returned);
}

// A port opened by any action (a request opens on demand) is the board followed.
void PortFollower::FollowOpenPort() {
    const std::string& port = host_.Session().port();
    const auto& followed = watch_.followed();
    if (followed && followed->port == port) return;
    // The operator has picked another port since: that board is no longer followed.
    watch_.stopFollowing();
    if (!host_.Session().isOpen()) return;
    const int at = choices_.indexOf(port);
    if (at >= 0 && !choices_.choices()[size_t(at)].gone) watch_.follow(*EntryAt(at));
}

void PortFollower::BoardGone() {
    const wxString name = wxString::FromUTF8(watch_.followed()->label());
    host_.Session().close();
    host_.FollowPort();
    const wxString text = "The board on " + name + " is gone; its port is closed.";
    host_.Status(text);
    log_(text + "\n");
}

void PortFollower::BoardBack(const PortEntry& entry) {
    const wxString name = wxString::FromUTF8(entry.label());
    const int at = choices_.indexOf(entry.port);
    if (at >= 0) choice_->SetSelection(at);
    ShowPicked();
    const Outcome opened = host_.Session().selectPort(entry.port);
    host_.FollowPort();
    // It has restarted: whatever it had loaded is gone with its power.
    host_.BoardRestarted();
    if (!opened.ok()) {
        const wxString text = "The board on " + name + " is back but its port would not open.";
        host_.Status(text);
        log_(text + "\n" + wxString::FromUTF8(opened.text) + "\n");
        return;
    }
    const wxString text = "The board on " + name + " is back; its port is open again.";
    host_.Status(text);
    log_(text + "\n");
}

void PortFollower::ShowEntries() {
    const int picked = choice_->GetSelection();
    // Entries only ever grow; existing ones change text in place, so the pick stays put.
    for (size_t i = 0; i < choices_.size(); ++i) {
        const wxString text = wxString::FromUTF8(choices_.text(i));
        if (i < choice_->GetCount()) {
            if (choice_->GetString(unsigned(i)) != text) choice_->SetString(unsigned(i), text);
        } else {
            // The entry's identity rides along, so what is remembered of a pick is the board,
            // not its place in the list or a ttyUSB number.
            const PortEntry& entry = choices_.choices()[i].entry;
            choice_->Append(text, new wxStringClientData(wxString::FromUTF8(
                                      entry.identity.empty() ? entry.port : entry.identity)));
        }
    }
    if (choice_->GetSelection() != picked) choice_->SetSelection(picked);
    ShowPicked();
}

void PortFollower::ShowPicked() {
    const PortEntry* entry = EntryAt(choice_->GetSelection());
    if (entry == nullptr) {
        choice_->SetToolTip("Select the KM7316B device");
        return;
    }
    const std::string details = portDetails(*entry);
    choice_->SetToolTip(wxString::FromUTF8(entry->label() + (details.empty() ? "" : "\n" + details)));
}
