// What the window keeps between runs: the board's port, the three files, the working folder,
// the settings of both demonstration pages, the page shown and the window's size and place.
// Read once at start and applied through the controls' own events, as the operator's picks
// would be; written whenever the operator changes something (and when the window goes).
#pragma once

#include <optional>

#include <wx/string.h>

#include "core/remember/remembered_file.h"

class wxChoice;
class wxEvent;
class wxFrame;
class wxNotebook;

class RememberedSettings {
public:
    // `frame` holds every control by id; `notebook` its pages. Nothing is read yet.
    RememberedSettings(wxFrame& frame, wxNotebook& notebook);
    RememberedSettings(const RememberedSettings&) = delete;
    RememberedSettings& operator=(const RememberedSettings&) = delete;

    // Reads the file and applies it. The status line to show ("" when there is nothing to
    // say): a damaged file (the defaults kept), files that are gone (left out).
    wxString Restore();
    // Writes what the controls hold now, if anything changed since the last write.
    void Save();

private:
    // The stable identity of the Device choice's entry `index` (its text when it has none).
    static wxString IdentityOf(wxChoice& device, int index);
    // Every change the operator makes schedules one write after its handler has run.
    void OnTouched(wxEvent& event);
    void OnMovedOrSized(wxEvent& event);
    void ScheduleSave();
    void Collect();
    void ApplyControls();
    wxString ApplyFiles();
    void ApplyWindow();
    void ApplyPort();

    wxFrame& frame_;
    wxNotebook& notebook_;
    std::optional<wxString> path_;
    RememberedValues values_;
    RememberedValues written_;
    bool restoring_ = false;
    bool savePending_ = false;
    // The operator has changed something: from then on a move or resize is kept too, so a
    // damaged file is not overwritten by the window merely appearing.
    bool touched_ = false;
    // The Device choice was picked (or restored): only then is its entry the board's port.
    bool portChosen_ = false;
};
