#include "gui/top_frame.h"

#include <filesystem>
#include <initializer_list>
#include <system_error>

#include <wx/choice.h>
#include <wx/filepicker.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include "gui/control_ids.h"
#include "gui/sample.xpm"
#include "core/demo/setting_names.h"
#include "core/transfer/binary_file.h"
#include "core/transfer/data_file.h"
#include "core/transfer/file_path_wx.h"
#include "core/transfer/function_image.h"
#include "core/transfer/picked_file.h"

namespace {

template <typename Names>
wxArrayString namesOf(const Names& names) {
    wxArrayString list;
    for (const char* name : names) list.Add(name);
    return list;
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(TopFrame, wxFrame)
    // Configuration page
    EVT_TEXT_ENTER(ID_HEADER_LENGTH, TopFrame::OnHeaderLengthEntered)
    EVT_TEXT_ENTER(ID_DATA_LENGTH, TopFrame::OnDataLengthEntered)
    EVT_TEXT_ENTER(ID_FRAMES, TopFrame::OnFrameCountEntered)
    EVT_CHOICE(ID_FRAME_TYPE, TopFrame::OnFrameTypeChosen)
    EVT_CHOICE(ID_MODE, TopFrame::OnModeChosen)
    EVT_CHOICE(ID_BAUD, TopFrame::OnBaudChosen)
    EVT_CHOICE(ID_FREQUENCY, TopFrame::OnFrequencyChosen)
    EVT_CHOICE(ID_DEVICE, TopFrame::OnDeviceChosen)
    EVT_CHECKBOX(ID_SCRAMBLE, TopFrame::OnScrambleToggled)
    EVT_FILEPICKER_CHANGED(ID_FI_PICKER, TopFrame::OnFunctionImagePicked)
    EVT_BUTTON(ID_LOAD_FI, TopFrame::OnLoadFunctionImage)
    EVT_BUTTON(ID_START, TopFrame::OnStart)
    EVT_BUTTON(ID_STOP, TopFrame::OnStop)
    EVT_BUTTON(ID_SAVE_CONFIG_LOG, TopFrame::OnSaveConfigLog)
    EVT_BUTTON(ID_CLEAR_CONFIG_LOG, TopFrame::OnClearConfigLog)
    // Optional Setup page
    EVT_CHOICE(ID_FILTER, TopFrame::OnFilterChosen)
    EVT_TEXT_ENTER(ID_VCTCXO, TopFrame::OnVctcxoEntered)
    EVT_TEXT_ENTER(ID_DEVIATION, TopFrame::OnDeviationEntered)
    EVT_CHECKBOX(ID_USE_DATA_FILE, TopFrame::OnUseDataFileToggled)
    EVT_FILEPICKER_CHANGED(ID_DATA_PICKER, TopFrame::OnDataFilePicked)
    EVT_BUTTON(ID_LOAD_DATA, TopFrame::OnLoadDataFile)
    // Reflash Device page
    EVT_BUTTON(ID_DEVICE_ID, TopFrame::OnDeviceIdRequest)
    EVT_BUTTON(ID_FIRMWARE_INFO, TopFrame::OnFirmwareRequest)
    EVT_BUTTON(ID_FIRMWARE_CRC, TopFrame::OnCrcRequest)
    EVT_BUTTON(ID_REFLASH, TopFrame::OnReflashRequest)
    EVT_FILEPICKER_CHANGED(ID_FIRMWARE_PICKER, TopFrame::OnFirmwarePicked)
    EVT_BUTTON(ID_LOAD_FIRMWARE, TopFrame::OnLoadFirmware)
    EVT_BUTTON(ID_SAVE_REFLASH_LOG, TopFrame::OnSaveReflashLog)
    EVT_BUTTON(ID_CLEAR_REFLASH_LOG, TopFrame::OnClearReflashLog)
    // Receive poll
    EVT_TIMER(ID_POLL_TIMER, TopFrame::OnPollTimer)
    // Transfers: Escape cancels; the close asks first
    EVT_CHAR_HOOK(TopFrame::OnCharHook)
    EVT_CLOSE(TopFrame::OnClose)
wxEND_EVENT_TABLE()
// clang-format on

TopFrame::TopFrame(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition,
              wxWindow::FromDIP(wxSize(850, 480), nullptr)),
      transfers([this](TransferKind kind, const Progress& progress,
                       double elapsed) { ShowTransferProgress(kind, progress, elapsed); },
                [this](TransferKind kind, const Outcome& outcome) {
                    ShowTransferEnd(kind, outcome);
                }),
      pollTimer(this, ID_POLL_TIMER) {
    frameTypeNames = namesOf(kFrameTypeNames);
    modeNames = namesOf(kModeNames);
    baudNames = namesOf(kBaudNames);
    frequencyNames = namesOf(kFrequencyNames);
    filterNames = namesOf(kFilterNames);

    SetIcon(wxICON(sample));

    functionImage = std::make_unique<FunctionImage>();
    dataFile = std::make_unique<DataFile>();
    binaryFile = std::make_unique<BinaryFile>();

    portList = findSerialDevices();
    portCount = portCountOf(portList.size());

    notebook = new wxNotebook(this, wxID_ANY);
    wxPanel* configuration = BuildConfigurationPage(notebook);
    wxPanel* optionalSetup = BuildOptionalSetupPage(notebook);
    wxPanel* reflash = BuildReflashPage(notebook);
    notebook->AddPage(configuration, "Configuration");
    notebook->AddPage(optionalSetup, "Optional Setup");
    notebook->AddPage(reflash, "Reflash Device");

    CreateStatusBar(1);
    SetStatusText(portCount != 0 ? "Select a Function Image file" : "No KM7316B devices found!");
}

TopFrame::~TopFrame() {
    // Also when destroyed without a close: no worker outlives the session it uses.
    transfers.cancel();
    transfers.join();
    session.close();
    pollTimer.Stop();
    rxLog.close();
}

void TopFrame::ShowErrorDialog(wxString caption, wxString message) {
    wxMessageDialog dialog(this, message, caption,
                           wxOK | wxICON_EXCLAMATION | wxCENTRE | wxSTAY_ON_TOP);
    dialog.ShowModal();
}

std::optional<wxString> TopFrame::TakePick(wxFilePickerCtrl* picker, const wxString& text) {
    const std::optional<PickedFile> picked = pickedFile(filePath(text));
    if (!picked) return std::nullopt;
    const wxString path = fileText(picked->path);
    // Typed relative to the old folder: shown whole, so it keeps naming the same file. Set
    // after the field's own change event has run, unless the handler has cleared it meanwhile.
    if (path != text)
        CallAfter([picker, path, text] {
            if (picker->GetPath() == text) picker->SetPath(path);
        });
    std::error_code ignored;
    std::filesystem::current_path(picked->folder, ignored);
    return path;
}

void TopFrame::ShowPortFailure(const wxString& caption, const wxString& status,
                               const wxString& detail) {
    SetStatusText(status);
    ShowErrorDialog(caption, "Check the port is available\n\n" + detail);
}

bool TopFrame::ShowRequestFailure(const Outcome& outcome) {
    FollowPort();
    switch (outcome.kind) {
    case Outcome::Kind::NotOpen:
        ShowErrorDialog("Warning!", "No device opened!\nTry to load a Function Image");
        return true;
    case Outcome::Kind::OpenFailed:
        ShowPortFailure("Error opening port", "Error opening port ", outcome.text);
        return true;
    case Outcome::Kind::PortFailed:
        ShowPortFailure("Port error", "Port error", outcome.text);
        return true;
    default: return false;
    }
}
