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

std::vector<wxString> firmwareNameLines(const wxString& path) {
    std::vector<wxString> lines;
    wxRegEx expLong(kExpLong, kFlags);
    wxRegEx expShort(kExpShort, kFlags);
    wxRegEx expVer(kExpVer, kFlags);
    if (!expLong.IsValid()) {
        lines.push_back("expLong is Not Valid\n");
        return lines;
    }
    if (!expShort.IsValid()) {
        lines.push_back("expShort is Not Valid\n");
        return lines;
    }
    if (!expVer.IsValid()) {
        lines.push_back("expVer is Not Valid\n");
        return lines;
    }
    if (!expLong.Matches(path)) return lines;

    wxString result = expLong.GetMatch(path, 0);
    // The first xx.yy.zz anywhere in the path supplies the fields, folders included.
    if (expShort.Matches(path)) result = expShort.GetMatch(path, 0);

    bool matched = false;
    wxString field = takeField(expVer, result, matched);
    if (matched) {
        lines.push_back("\nSelected Firmware: \n");
        lines.push_back(firmwareKindName(leadingDecimal(field)) + "\n");
    }
    field = takeField(expVer, result, matched);
    if (matched) lines.push_back("Major Version: " + field + "\n");
    field = takeField(expVer, result, matched);
    if (matched) lines.push_back("Minor Version: " + field + "\n");
    return lines;
}
