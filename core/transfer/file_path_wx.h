// A path typed or picked in the window, handed to the readers without a narrow round trip.
#pragma once

#include <filesystem>
#include <string>

#include <wx/string.h>

inline std::filesystem::path filePath(const wxString& text) {
#if defined(_WIN32)
    return std::filesystem::path(text.ToStdWstring());
#else
    // The file-name encoding: the locale's, or UTF-8 where the locale cannot spell it.
    return std::filesystem::path(std::string(text.fn_str()));
#endif
}

// The other way: a path shown in the window.
inline wxString fileText(const std::filesystem::path& path) {
#if defined(_WIN32)
    return wxString(path.wstring());
#else
    return wxString(path.native().c_str(), *wxConvFileName);
#endif
}
