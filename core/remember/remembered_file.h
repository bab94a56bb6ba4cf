// What the program keeps between runs: flat key = value pairs in one file, read once at start
// and written whole each time something changes (a program that is killed keeps what it had).
// Where: the per-user config folder ($XDG_CONFIG_HOME on Linux, the application-data folder
// on Windows); ZERAVEL_CONFIG names another file; ZERAVEL_NO_CONFIG=1 keeps nothing at all.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <wx/string.h>

using RememberedValues = std::map<std::string, wxString>;

// The file for `appName`, or nothing when the environment asks for no config.
std::optional<wxString> rememberedFilePath(const wxString& appName);

struct RememberedRead {
    RememberedValues values;  // empty when the file is missing or damaged
    // Empty when the file was read whole or is not there yet; else why nothing of it is used.
    wxString problem;
};

// Reads `path`. A file that cannot be read, is not UTF-8 or holds a line that is not
// "key=value" (or a group header) counts as damaged: no values, and `problem` says so. The
// file itself is left as it is.
RememberedRead readRemembered(const wxString& path);

// Writes `values` to `path` through a temporary file renamed over it, creating the folder
// when missing. False, with `error` set, when it could not.
bool writeRemembered(const wxString& path, const RememberedValues& values, wxString& error);
