/*
 * Keeps the window's state as a map of text values under fixed keys and moves it both ways between
 * the controls and a file. A change event schedules a deferred Save, which collects the controls
 * into the map and writes it if it differs from what the file last held. Restore goes the other
 * way: it reads the map, sets the controls and sends their events, so the pages react as to a
 * pick. While it runs, restoring_ keeps those events from counting as changes. Controls are found
 * by id through the frame, so the pages must exist before Restore is called.
 */
#include "gui/remembered_settings.h"

#include <filesystem>
#include <system_error>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/filepicker.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include "core/transfer/file_path_wx.h"
#include "core/transfer/picked_file.h"
#include "gui/control_ids.h"

namespace {

// Selects how a value is read and replayed, and which control class the unchecked casts assume.
enum class Kind { Choice, Check, Number, File };

// The kind must match the real class of the control behind the id. The key is what the file
// stores, so renaming one orphans the values already saved under it.
struct Kept {
    const char* key;
    int id;
    Kind kind;
};

// Choices before the fields they enable; files last, since each pick moves the working folder.
const Kept kKept[] = {
    {"mode", ID_MODE, Kind::Choice},
    {"frameType", ID_FRAME_TYPE, Kind::Choice},
    {"baud", ID_BAUD, Kind::Choice},
    {"frequency", ID_FREQUENCY, Kind::Choice},
    {"filter", ID_FILTER, Kind::Choice},
    {"scramble", ID_SCRAMBLE, Kind::Check},
    {"useDataFile", ID_USE_DATA_FILE, Kind::Check},
    {"headerLength", ID_HEADER_LENGTH, Kind::Number},
    {"dataLength", ID_DATA_LENGTH, Kind::Number},
    {"frames", ID_FRAMES, Kind::Number},
    {"vctcxo", ID_VCTCXO, Kind::Number},
    {"deviation", ID_DEVIATION, Kind::Number},
    {"functionImage", ID_FI_PICKER, Kind::File},
    {"dataFile", ID_DATA_PICKER, Kind::File},
    {"firmware", ID_FIRMWARE_PICKER, Kind::File},
};

const char* const kPort = "port";
const char* const kFolder = "folder";
const char* const kPage = "page";
// Same order as the parts in Collect and ApplyWindow, which pair them by index.
const char* const kRect[] = {"x", "y", "width", "height"};

// The control's own event, sent as the toolkit sends it, so its page handles it as a pick.
void send(wxWindow* control, wxEvent& event) {
    event.SetEventObject(control);
    // Handlers have run when this returns, so the next control replayed meets their effects, and
    // restoring_ is still set when OnTouched sees the event.
    control->GetEventHandler()->ProcessEvent(event);
}

// Empty for a missing key and for text that is not a number as a whole, such as "12x".
std::optional<long> number(const RememberedValues& values, const char* key) {
    const auto found = values.find(key);
    long value = 0;
    if (found == values.end() || !found->second.ToLong(&value)) return std::nullopt;
    return value;
}

bool digitsOnly(const wxString& text) {
    // Nine digits at most, so 999999999 is the largest value and fits a 32-bit long. Signs, spaces
    // and decimal points fail the loop below.
    if (text.empty() || text.length() > 9) return false;
    for (const wxUniChar c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

RememberedSettings::RememberedSettings(wxFrame& frame, wxNotebook& notebook)
    : frame_(frame), notebook_(notebook), path_(rememberedFilePath("zeravel-demo")) {
    if (!path_) return;
    for (wxWindow* page : notebook_.GetChildren()) {
        // Command events travel up from a control to its parent, so one binding on the page covers
        // the controls inside it. Text fields report Enter here, not each keystroke.
        for (const auto type : {wxEVT_CHOICE, wxEVT_CHECKBOX, wxEVT_TEXT_ENTER, wxEVT_BUTTON})
            page->Bind(type, &RememberedSettings::OnTouched, this);
        // Bound apart from the loop because this event has another class, and the list above needs
        // a single type.
        page->Bind(wxEVT_FILEPICKER_CHANGED, &RememberedSettings::OnTouched, this);
    }
    notebook_.Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &RememberedSettings::OnTouched, this);
    frame_.Bind(wxEVT_SIZE, &RememberedSettings::OnMovedOrSized, this);
    frame_.Bind(wxEVT_MOVE, &RememberedSettings::OnMovedOrSized, this);
}

void RememberedSettings::OnTouched(wxEvent& event) {
    event.Skip();  // the page's own handler runs; the write comes after it
    if (restoring_) return;
    touched_ = true;
    if (event.GetEventType() == wxEVT_CHOICE && event.GetId() == ID_DEVICE) portChosen_ = true;
    ScheduleSave();
}

void RememberedSettings::OnMovedOrSized(wxEvent& event) {
    event.Skip();
    if (!restoring_ && touched_) ScheduleSave();
}

void RememberedSettings::ScheduleSave() {
    // A burst of events, such as a window being dragged, queues one write. The flag is cleared
    // before Save, so a change made during the write can schedule another.
    if (savePending_) return;
    savePending_ = true;
    frame_.CallAfter([this] {
        savePending_ = false;
        Save();
    });
}

// ---- reading the window ----

void RememberedSettings::Collect() {
    for (const Kept& kept : kKept) {
        wxWindow* control = frame_.FindWindow(kept.id);
        // A control that is not found leaves its earlier value in the map.
        if (control == nullptr) continue;
        switch (kept.kind) {
        case Kind::Choice: {
            const int at = static_cast<wxChoice*>(control)->GetSelection();
            // The position is stored, not the label, so reordering a choice's entries changes what
            // a saved value selects.
            if (at != wxNOT_FOUND) values_[kept.key] = wxString::Format("%d", at);
            break;
        }
        case Kind::Check:
            values_[kept.key] = static_cast<wxCheckBox*>(control)->GetValue() ? "1" : "0";
            break;
        // Taken as typed, without a check; ApplyControls tests the text before using it.
        case Kind::Number: values_[kept.key] = static_cast<wxTextCtrl*>(control)->GetValue(); break;
        case Kind::File: {
            const wxString text = static_cast<wxFilePickerCtrl*>(control)->GetPath();
            // Text that names no file yet is typing in progress: the last file stays.
            if (text.empty())
                values_.erase(kept.key);
            else if (const auto picked = pickedFile(filePath(text)))
                values_[kept.key] = fileText(picked->path);
            break;
        }
        }
    }
    // Until a port is chosen, the one read from the file stays in the map, so a board that is
    // absent today is still remembered.
    if (portChosen_) {
        if (auto* device = static_cast<wxChoice*>(frame_.FindWindow(ID_DEVICE));
            device != nullptr && device->GetSelection() != wxNOT_FOUND)
            values_[kPort] = IdentityOf(*device, device->GetSelection());
    }
    std::error_code failed;
    const std::filesystem::path folder = std::filesystem::current_path(failed);
    if (!failed) values_[kFolder] = fileText(folder);
    values_[kPage] = wxString::Format("%d", notebook_.GetSelection());
    // Minimized or maximized, the frame's rectangle is not its normal one, so the last normal one
    // is kept.
    if (!frame_.IsIconized() && !frame_.IsMaximized()) {
        const wxRect rect = frame_.GetRect();
        const int parts[] = {rect.x, rect.y, rect.width, rect.height};
        for (size_t i = 0; i < 4; ++i) values_[kRect[i]] = wxString::Format("%d", parts[i]);
    }
}

void RememberedSettings::Save() {
    // During a restore the controls hold only part of the remembered values, and a write would
    // store that mixture.
    if (!path_ || restoring_) return;
    Collect();
    if (values_ == written_) return;
    wxString error;
    if (writeRemembered(*path_, values_, error)) {
        // Updated only after a successful write, so a failed one is tried again at the next save
        // even if nothing else changes.
        written_ = values_;
        return;
    }
    frame_.SetStatusText("Settings not saved: " + *path_ + " " + error);
}

// ---- applying it at start ----

wxString RememberedSettings::Restore() {
    if (!path_) return wxString();
    const RememberedRead read = readRemembered(*path_);
    if (!read.problem.empty())
        return "Remembered settings " + *path_ + " " + read.problem + ": started with the defaults";
    values_ = read.values;
    // The map now equals the file, so a later Save writes only if something differs, including an
    // entry ApplyFiles has dropped.
    written_ = values_;
    // Set before the first change to the window, since resizing the frame raises events too. The
    // port comes last, when the settings and files its handler may meet are in place.
    restoring_ = true;
    ApplyWindow();
    ApplyControls();
    const wxString gone = ApplyFiles();
    ApplyPort();
    restoring_ = false;
    return gone;
}

void RememberedSettings::ApplyWindow() {
    long parts[4];
    for (size_t i = 0; i < 4; ++i) {
        const auto part = number(values_, kRect[i]);
        if (!part) return;
        parts[i] = *part;
    }
    const wxRect rect{int(parts[0]), int(parts[1]), int(parts[2]), int(parts[3])};
    // Only where a display shows it: a monitor unplugged since must not hide the window.
    if (rect.width >= 200 && rect.height >= 150 && rect.width <= 20000 && rect.height <= 20000 &&
        wxDisplay::GetFromPoint(rect.GetTopLeft()) != wxNOT_FOUND)
        frame_.SetSize(rect);
    // A saved index of 3 with three pages is ignored, as is the -1 stored when no page was
    // selected.
    if (const auto page = number(values_, kPage);
        page && *page >= 0 && size_t(*page) < notebook_.GetPageCount())
        notebook_.ChangeSelection(size_t(*page));
}

void RememberedSettings::ApplyControls() {
    for (const Kept& kept : kKept) {
        wxWindow* control = frame_.FindWindow(kept.id);
        const auto found = values_.find(kept.key);
        if (control == nullptr || found == values_.end()) continue;
        const wxString& text = found->second;
        switch (kept.kind) {
        case Kind::Choice: {
            auto* choice = static_cast<wxChoice*>(control);
            long at = 0;
            // With five entries, 0 to 4 pass and 5 is refused. The break leaves only the switch:
            // this control keeps its default and the loop goes on.
            if (!text.ToLong(&at) || at < 0 || at >= long(choice->GetCount())) break;
            // Setting the selection from code raises no event, so one is built and sent by hand.
            choice->SetSelection(int(at));
            wxCommandEvent event(wxEVT_CHOICE, kept.id);
            event.SetInt(int(at));
            event.SetString(choice->GetString(unsigned(at)));
            send(choice, event);
            break;
        }
        case Kind::Check: {
            if (text != "0" && text != "1") break;
            static_cast<wxCheckBox*>(control)->SetValue(text == "1");
            wxCommandEvent event(wxEVT_CHECKBOX, kept.id);
            event.SetInt(text == "1");
            send(control, event);
            break;
        }
        case Kind::Number: {
            // The page's own rule brings it within its limits, as when the operator types it.
            if (!digitsOnly(text)) break;
            // ChangeValue sends no text event of its own, so the page gets just the Enter below.
            static_cast<wxTextCtrl*>(control)->ChangeValue(text);
            wxCommandEvent event(wxEVT_TEXT_ENTER, kept.id);
            event.SetString(text);
            send(control, event);
            break;
        }
        // Left to ApplyFiles, which runs once the other controls are set.
        case Kind::File: break;
        }
    }
}

wxString RememberedSettings::ApplyFiles() {
    wxString gone;
    for (const Kept& kept : kKept) {
        auto* picker = static_cast<wxFilePickerCtrl*>(frame_.FindWindow(kept.id));
        const auto found = values_.find(kept.key);
        if (kept.kind != Kind::File || picker == nullptr || found == values_.end()) continue;
        const wxString path = found->second;
        if (!pickedFile(filePath(path))) {
            gone += (gone.empty() ? "" : ", ") + path;
            // Dropped from the map as well, so the next write forgets the file and later starts do
            // not report it again.
            values_.erase(kept.key);
            continue;
        }
        picker->SetPath(path);
        wxFileDirPickerEvent event(wxEVT_FILEPICKER_CHANGED, picker, kept.id, path);
        send(picker, event);
    }
    // Each pick moved the working folder to its file's; the remembered one stays.
    if (const auto folder = values_.find(kFolder); folder != values_.end()) {
        // If the remembered folder is gone, the error is swallowed and the working folder stays
        // where the last pick left it.
        std::error_code ignored;
        std::filesystem::current_path(filePath(folder->second), ignored);
    }
    return gone.empty() ? wxString() : "Remembered file not found, left out: " + gone;
}

// Collect and ApplyPort both compare through this, so an entry without an attached string is saved
// and matched by its label alike.
wxString RememberedSettings::IdentityOf(wxChoice& device, int index) {
    if (index < 0 || unsigned(index) >= device.GetCount()) return wxString();
    const auto* identity = dynamic_cast<wxStringClientData*>(device.GetClientObject(unsigned(index)));
    return identity != nullptr ? identity->GetData() : device.GetString(unsigned(index));
}

void RememberedSettings::ApplyPort() {
    auto* device = static_cast<wxChoice*>(frame_.FindWindow(ID_DEVICE));
    const auto port = values_.find(kPort);
    if (device == nullptr || port == values_.end()) return;
    // By its identity only: a board that is not there today is not replaced by another port.
    int at = wxNOT_FOUND;
    for (unsigned i = 0; i < device->GetCount() && at == wxNOT_FOUND; ++i)
        if (IdentityOf(*device, int(i)) == port->second) at = int(i);
    if (at == wxNOT_FOUND) return;
    // Set by hand because OnTouched returns early during a restore; without it Collect would not
    // follow the port selected here.
    portChosen_ = true;
    device->SetSelection(at);
    wxCommandEvent event(wxEVT_CHOICE, ID_DEVICE);
    event.SetInt(at);
    event.SetString(port->second);
    send(device, event);
}
