// Building blocks shared by the three notebook pages, so that boxes of the same kind are laid
// out the same way on every page.
#pragma once

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filepicker.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "core/demo/numeric_settings.h"

// The texts of a choice; an entry's position is what the board receives.
template <typename Names>
wxArrayString namesOf(const Names& names) {
    wxArrayString list;
    for (const char* name : names) list.Add(name);
    return list;
}

// Reads the field into its bound text, bounds the value and shows the value in force.
inline uint32_t normalizeField(wxTextCtrl* field, wxString& text, NumericLimits limits) {
    text = field->GetValue();
    const uint32_t value = normalizeNumeric(std::string(text.ToUTF8()), limits);
    text = wxString::Format("%u", value);
    field->ChangeValue(text);
    return value;
}

// A decimal entry: digits only, 50 wide, reports Enter.
inline wxTextCtrl* NewNumberField(wxWindow* parent, int id, const wxString& initial,
                                  wxString* bound, const wxString& tip) {
    auto* field = new wxTextCtrl(parent, id, initial, wxDefaultPosition,
                                 parent->FromDIP(wxSize(50, -1)), wxTE_PROCESS_ENTER,
                                 wxTextValidator(wxFILTER_DIGITS, bound));
    field->SetToolTip(tip);
    return field;
}

inline wxChoice* NewChoice(wxWindow* parent, int id, const wxArrayString& names, int selection,
                           const wxString& tip) {
    auto* choice = new wxChoice(parent, id, wxDefaultPosition, wxDefaultSize, names);
    choice->SetToolTip(tip);
    choice->SetSelection(selection);
    return choice;
}

inline wxButton* NewButton(wxWindow* parent, int id, const wxString& label, const wxString& tip) {
    auto* button = new wxButton(parent, id, label);
    button->SetToolTip(tip);
    return button;
}

// With the change-folder style wxWidgets moves the working folder to the field's text at every
// key, a file's path included, and logs a box for each failure. Here the file dialog alone
// moves it; TopFrame::TakePick moves it for a typed path once the text names a file.
class PathPicker : public wxFilePickerCtrl {
public:
    using wxFilePickerCtrl::wxFilePickerCtrl;
    bool IsCwdToUpdate() const override { return false; }
};

// Open an existing file; the working folder follows the pick; the path is editable.
inline wxFilePickerCtrl* NewFilePicker(wxWindow* parent, int id, const wxString& message,
                                       const wxString& wildcard, const wxString& tip) {
    auto* picker = new PathPicker(
        parent, id, wxEmptyString, message, wildcard, wxDefaultPosition, wxDefaultSize,
        wxFLP_OPEN | wxFLP_FILE_MUST_EXIST | wxFLP_CHANGE_DIR | wxFLP_USE_TEXTCTRL);
    picker->SetToolTip(tip);
    return picker;
}

inline wxGauge* NewGauge(wxWindow* parent, int id) {
    return new wxGauge(parent, id, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL);
}

// One setting in its own labelled box; the boxes of a settings row share its width equally.
template <typename Make>
auto AddSettingBox(wxWindow* panel, wxSizer* row, const wxString& label, Make make) {
    auto* box = new wxStaticBoxSizer(wxHORIZONTAL, panel, label);
    auto* control = make(box->GetStaticBox());
    box->Add(control, 1, wxEXPAND | wxALL, 5);
    row->Add(box, 1, wxLEFT | wxRIGHT | wxTOP, 5);
    return control;
}

struct ButtonLayout {
    int id;
    const char* label;
    const char* tip;
};

// A labelled box with two buttons one above the other (Demo, Log, Firmware).
inline wxStaticBoxSizer* NewButtonPairBox(wxWindow* panel, const wxString& label,
                                          const ButtonLayout& upper, const ButtonLayout& lower) {
    auto* box = new wxStaticBoxSizer(wxVERTICAL, panel, label);
    for (const ButtonLayout* button : {&upper, &lower}) {
        auto* line = new wxBoxSizer(wxHORIZONTAL);
        line->Add(NewButton(box->GetStaticBox(), button->id, button->label, button->tip), 0,
                  wxALIGN_CENTER_VERTICAL | wxALL, 5);
        box->Add(line, 0, 0, 0);
    }
    return box;
}

// A file picker above a progress gauge with its Load button, into a vertical sizer.
inline void AddPickerColumn(wxSizer* column, wxFilePickerCtrl* picker, wxGauge* gauge,
                            wxButton* load) {
    column->Add(picker, 1, wxEXPAND | wxALL, 5);
    auto* progress = new wxBoxSizer(wxHORIZONTAL);
    progress->Add(gauge, 1, wxEXPAND | wxRIGHT, 5);
    progress->Add(load, 0, 0, 0);
    column->Add(progress, 1, wxEXPAND | wxALL, 5);
}

// A read-only log window, and the box with its Save and Clear buttons.
inline wxTextCtrl* NewLogWindow(wxWindow* parent) {
    auto* log = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_MULTILINE | wxTE_READONLY);
    log->SetToolTip("Log window");
    return log;
}

inline wxStaticBoxSizer* NewLogButtonsBox(wxWindow* panel, int saveId, int clearId) {
    return NewButtonPairBox(panel, "Log", {saveId, "Save", "Save the contents of the log window"},
                            {clearId, "Clear", "Clear the contents of the log window"});
}
