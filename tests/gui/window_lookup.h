// Finding the frame's controls from outside it, for the window's tests and benchmarks: by id,
// and, for the two log windows (which have none), as their page's one multi-line text control.
// Each returns nullptr when there is no such control.
#pragma once

#include <cstddef>

#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/window.h>

template <typename T>
T* controlOf(wxWindow* top, int id) {
    return dynamic_cast<T*>(wxWindow::FindWindowById(id, top));
}

inline wxNotebook* findNotebook(wxWindow* top) {
    for (wxWindow* child : top->GetChildren())
        if (auto* notebook = dynamic_cast<wxNotebook*>(child)) return notebook;
    return nullptr;
}

// Pages: 0 Configuration, 1 Optional Setup, 2 Reflash Device.
inline wxWindow* findPage(wxWindow* top, size_t page) {
    wxNotebook* notebook = findNotebook(top);
    return notebook != nullptr && page < notebook->GetPageCount() ? notebook->GetPage(page)
                                                                  : nullptr;
}

inline wxTextCtrl* findMultiLineText(wxWindow* under) {
    for (wxWindow* child : under->GetChildren()) {
        auto* text = dynamic_cast<wxTextCtrl*>(child);
        if (text != nullptr && text->IsMultiLine()) return text;
        if (wxTextCtrl* found = findMultiLineText(child)) return found;
    }
    return nullptr;
}

inline wxTextCtrl* findLogWindow(wxWindow* top, size_t page) {
    wxWindow* on = findPage(top, page);
    return on != nullptr ? findMultiLineText(on) : nullptr;
}
