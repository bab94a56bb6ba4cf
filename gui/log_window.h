// The log windows of the Configuration and Reflash Device pages: each keeps at most a bound
// of characters, and each has a Save and a Clear button that behave alike.
#pragma once

#include <functional>

#include <wx/string.h>

#include "core/log/log_bound.h"

class PageHost;
class wxTextCtrl;
class wxWindow;

// After an append: drops whole lines from the top down to bound.keep when the window holds
// more than bound.most, and puts one line there saying so.
void BoundLog(wxTextCtrl* log, const LogBound& bound);
// Clears the window; the status line says so.
void ClearLog(wxTextCtrl* log, PageHost& host);
// Asks where, then saves the window's text there; `savedPath` keeps the answer. `flush` runs
// once the place is chosen, before the text is read. A failed save is one box and the status
// line.
void SaveLog(wxWindow* parent, wxTextCtrl* log, wxString& savedPath, PageHost& host,
             const std::function<void()>& flush = {});
