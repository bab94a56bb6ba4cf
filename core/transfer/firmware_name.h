// Announces a firmware file's kind and version from its name ("..._F01.02.03.bin").
#pragma once

#include <optional>
#include <vector>

#include <wx/string.h>

// Name of a firmware kind: 1 bootloader, 2 script handler, 3 ZERAVEL-22 script, else unknown.
wxString firmwareKindName(long kind);

// The texts to append to the Reflash log for a picked firmware path, in order:
// "\nSelected Firmware: \n", kind name + "\n", "Major Version: xx\n", "Minor Version: yy\n".
// The whole path is searched, and the first xx.yy.zz in it supplies the fields, provided a
// "_Fxx.yy.zz" occurs somewhere. No lines when it does not. Fields keep their written case.
std::vector<wxString> firmwareNameLines(const wxString& path);

// The kind and version the same rule reads from a path: the kind as the value of the first
// field's leading decimal digits (as announced), major and minor as written. Nothing when the
// path carries no "_Fxx.yy.zz".
struct FirmwareNameFields {
    long kind = 0;
    wxString major;
    wxString minor;
};
std::optional<FirmwareNameFields> firmwareNameFields(const wxString& path);
