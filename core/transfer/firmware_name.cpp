#include "core/transfer/firmware_name.h"

#include <wx/regex.h>

namespace {

const wxChar* const kExpLong =
    wxS("_F((\\d|[abcdef]|[ABCDEF]){2})\\.((\\d|[abcdef]|[ABCDEF]){2})\\.((\\d|[abcdef]|[ABCDEF]){2})");
const wxChar* const kExpShort =
    wxS("((\\d|[abcdef]|[ABCDEF]){2})\\.((\\d|[abcdef]|[ABCDEF]){2})\\.((\\d|[abcdef]|[ABCDEF]){2})");
const wxChar* const kExpVer = wxS("((\\d|[abcdef]|[ABCDEF]){2})?");
constexpr int kFlags = wxRE_ADVANCED | wxRE_ICASE;

// Value of the leading decimal digits; 0 when the text starts with anything else.
long leadingDecimal(const wxString& text) {
    long value = 0;
    for (wxUniChar c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c.GetValue() - '0');
    }
    return value;
}

// Group 1 of expVer on the front of `result`, then drops that field and its point.
wxString takeField(wxRegEx& expVer, wxString& result, bool& matched) {
    matched = expVer.Matches(result);
    if (!matched) return wxString();
    wxString field = expVer.GetMatch(result, 1);
    result.erase(0, 3);
    return field;
}

}  // namespace

wxString firmwareKindName(long kind) {
    switch (kind) {
    case 1: return "KM7316B Bootloader";
    case 2: return "KM7316B Script Handler";
    case 3: return "KM7316B Script ZERAVEL-22";
    default: return "Unknown Firmware";
    }
}

namespace {

// What the three expressions read from a path. `invalid` names an expression that did not
// compile; `present[i]` says whether expVer found field i.
struct NameMatch {
    wxString invalid;
    bool found = false;
    wxString fields[3];
    bool present[3] = {false, false, false};
};

NameMatch matchName(const wxString& path) {
    NameMatch m;
    wxRegEx expLong(kExpLong, kFlags);
    wxRegEx expShort(kExpShort, kFlags);
    wxRegEx expVer(kExpVer, kFlags);
    if (!expLong.IsValid()) m.invalid = "expLong";
    else if (!expShort.IsValid()) m.invalid = "expShort";
    else if (!expVer.IsValid()) m.invalid = "expVer";
    if (!m.invalid.empty() || !expLong.Matches(path)) return m;
    m.found = true;

    wxString result = expLong.GetMatch(path, 0);
    // The first xx.yy.zz anywhere in the path supplies the fields, folders included.
    if (expShort.Matches(path)) result = expShort.GetMatch(path, 0);
    for (int i = 0; i < 3; ++i) m.fields[i] = takeField(expVer, result, m.present[i]);
    return m;
}

}  // namespace

std::optional<FirmwareNameFields> firmwareNameFields(const wxString& path) {
    const NameMatch m = matchName(path);
    if (!m.found || !m.present[0] || !m.present[1] || !m.present[2]) return std::nullopt;
    FirmwareNameFields f;
    f.kind = leadingDecimal(m.fields[0]);
    f.major = m.fields[1];
    f.minor = m.fields[2];
    return f;
}

std::vector<wxString> firmwareNameLines(const wxString& path) {
    std::vector<wxString> lines;
    const NameMatch m = matchName(path);
    if (!m.invalid.empty()) {
        lines.push_back(m.invalid + " is Not Valid\n");
        return lines;
    }
    if (!m.found) return lines;
    if (m.present[0]) {
        lines.push_back("\nSelected Firmware: \n");
        lines.push_back(firmwareKindName(leadingDecimal(m.fields[0])) + "\n");
    }
    if (m.present[1]) lines.push_back("Major Version: " + m.fields[1] + "\n");
    if (m.present[2]) lines.push_back("Minor Version: " + m.fields[2] + "\n");
    return lines;
}
