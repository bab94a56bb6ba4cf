/*
 * Keeps key and value pairs in a per-user file between runs. rememberedFilePath picks the place
 * from the environment, readRemembered loads everything or nothing, and writeRemembered replaces
 * the whole file with the pairs it is given. Reading and writing both go through wxFileConfig with
 * variable expansion off, so a value containing a dollar sign comes back unchanged.
 */
#include "core/remember/remembered_file.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/sstream.h>
#include <wx/stdpaths.h>
#include <wx/wfstream.h>

#include "core/transfer/file_path_wx.h"

namespace {

// wxFileConfig reports a line it cannot parse through the log and goes on; counted here, so a
// damaged file gives the defaults rather than half of its values.
class CountingLog : public wxLog {
public:
    // Becomes the active log target for as long as the object lives; the destructor puts the
    // previous target back, so it belongs in a narrow scope.
    CountingLog() : previous_(wxLog::SetActiveTarget(this)) {}
    ~CountingLog() override { wxLog::SetActiveTarget(previous_); }
    CountingLog(const CountingLog&) = delete;
    CountingLog& operator=(const CountingLog&) = delete;
    int complaints() const { return complaints_; }

protected:
    void DoLogRecord(wxLogLevel level, const wxString&, const wxLogRecordInfo&) override {
        // Lower wxLog levels are more severe, so this counts warnings and errors. No record is
        // passed on to the previous target.
        if (level <= wxLOG_Warning) ++complaints_;
    }

private:
    wxLog* previous_;
    int complaints_ = 0;
};

bool envSet(const char* name) {
    const char* value = std::getenv(name);
    // Unset, empty and "0" all mean off; any other text, even "false", means on.
    return value != nullptr && *value != '\0' && std::string(value) != "0";
}

}  // namespace

std::optional<wxString> rememberedFilePath(const wxString& appName) {
    // Tested first, so it wins when both variables are set.
    if (envSet("ZERAVEL_NO_CONFIG")) return std::nullopt;
    if (const char* path = std::getenv("ZERAVEL_CONFIG"); path != nullptr && *path != '\0')
        return wxString(path, *wxConvFileName);
    // Before asking: on Linux the XDG folder, not a dot-file in the home folder.
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
    return wxFileConfig::GetLocalFileName(appName);
}

RememberedRead readRemembered(const wxString& path) {
    RememberedRead read;
    if (!wxFileName::FileExists(path)) return read;
    std::ifstream in(filePath(path), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A failed open sets the fail bit without the end-of-file bit and is caught here.
    if (!in.good() && !in.eof()) {
        read.problem = "could not be read";
        return read;
    }
    const wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    // FromUTF8 gives an empty string for invalid input; the check on bytes keeps a truly empty
    // file acceptable.
    if (text.empty() && !bytes.empty()) {
        read.problem = "is damaged (not UTF-8 text)";
        return read;
    }
    wxStringInputStream stream(text);
    // Must exist before config, whose constructor parses the stream and logs its complaints there.
    CountingLog counting;
    wxFileConfig config(stream);
    config.SetExpandEnvVars(false);
    if (counting.complaints() > 0 || text.find(wxUniChar(0)) != wxString::npos) {
        read.problem = "is damaged";
        return read;
    }
    wxString key;
    long cookie = 0;
    // Walks the entries of the root group only; keys under a group header are not returned.
    for (bool more = config.GetFirstEntry(key, cookie); more;
         more = config.GetNextEntry(key, cookie))
        read.values[key.utf8_string()] = config.Read(key, wxString());
    return read;
}

bool writeRemembered(const wxString& path, const RememberedValues& values, wxString& error) {
    const wxFileName name(path);
    if (!name.DirExists() && !wxFileName::Mkdir(name.GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL)) {
        error = "could not create the folder " + name.GetPath();
        return false;
    }
    wxStringInputStream empty(wxString{});
    wxLogNull quiet;
    // Starts from an empty stream, not from the existing file, so a key absent from values
    // disappears from the file.
    wxFileConfig config(empty);
    // Values are kept as written: no $VARIABLE expansion on the way back.
    config.SetExpandEnvVars(false);
    for (const auto& [key, value] : values) config.Write(wxString::FromUTF8(key), value);
    wxTempFileOutputStream out(path);
    // The old file is replaced only by Commit. If Save fails, Commit is never reached and the
    // temporary file is dropped.
    if (!out.IsOk() || !config.Save(out, wxConvUTF8) || !out.Commit()) {
        error = "could not be written";
        return false;
    }
    return true;
}
