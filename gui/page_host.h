// What the frame offers its pages: the board session, the status line, the boxes every page
// shows alike, the transfer worker and the picks. A page owns its controls, its state and its
// handlers; everything it shares goes through here.
#pragma once

#include <optional>

#include <wx/string.h>

#include "core/protocol/board_session.h"
#include "core/demo/demo_settings.h"
#include "gui/transfer_runner.h"

class wxFilePickerCtrl;
class wxGauge;
class wxWindow;

class PageHost {
public:
    virtual ~PageHost() = default;

    // The board on the picked port: every use of the port goes through it.
    virtual BoardSession& Session() = 0;
    virtual void Status(const wxString& text) = 0;
    virtual void ShowErrorDialog(wxString caption, wxString message) = 0;
    // The demonstration pages' reading of a request's Outcome (Load, Start, Stop, device pick):
    // after FollowPort, the box and status of a request that did not go out (NotOpen, "Error
    // opening port" or "Port error"). True when it was one of those.
    virtual bool ShowRequestFailure(const Outcome& outcome) = 0;
    // Every presentation of a session call's Outcome begins here: the poll follows the port.
    virtual void FollowPort() = 0;
    // A poll tick will come to show what a log gathers: the port is open and no transfer
    // holds it.
    virtual bool TickWillCome() = 0;

    // A transfer's worker holds the session (nothing said on the status line).
    virtual bool Transferring() = 0;
    // The board has restarted (pulled and back): neither the Function Image nor the data file
    // counts as loaded.
    virtual void BoardRestarted() = 0;
    // While a transfer runs: the status line names it, and true (the action is refused).
    virtual bool Busy() = 0;
    // A pick of the file `kind` sends: refused as Busy() while that transfer runs.
    virtual bool BusyWith(TransferKind kind) = 0;
    // A Load button while a transfer runs: cancels its own, refuses another. True when one runs.
    virtual bool CancelOrBusy(TransferKind own) = 0;
    // Runs `job` on the worker, which holds the session until its end; the page's
    // TransferPage presents progress and the end.
    virtual void RunTransfer(TransferKind kind, TransferRunner::Job job) = 0;

    // The refusals both demonstration Loads share (`what` names the file in the no-port box);
    // true when the Load may go on.
    virtual bool MayLoad(bool picked, const wxString& noFile, const wxString& pickOne,
                         const wxString& what) = 0;
    // Opens the port for a Load, so a port that will not open is said before the worker
    // starts; false (the failure shown, `gauge` 0) when it will not open.
    virtual bool OpenForLoad(wxGauge* gauge) = 0;
    // A failed Load: status `text`, `gauge` 0, and a box with `text` once the calling
    // presentation has returned, so the poll goes on reading meanwhile.
    virtual void ShowLoadFailure(const wxString& text, wxGauge* gauge) = 0;

    // A picker's event as a pick: nothing, and nothing done, while its text names no existing
    // regular file (the field reports every key); else the file's absolute path, with the
    // picker showing it and the working folder moved to its folder, as the file dialog does.
    virtual std::optional<wxString> TakePick(wxFilePickerCtrl* picker, const wxString& text) = 0;

    // The Configuration page's log, which the data Load writes to as well.
    virtual void AppendConfigLog(const wxString& text) = 0;
    // The settings of both demonstration pages, normalised, as Start sends them.
    virtual DemoSettingsInput CollectDemoSettings() = 0;
    // A VERSION answer read outside the poll (after a flash): what the board now runs.
    virtual void NoteFirmware(const Reply& firmware) = 0;
};

// A page whose Load runs on the worker: what the frame needs to show its transfer.
class TransferPage {
public:
    virtual ~TransferPage() = default;
    virtual wxGauge* TransferGauge() = 0;
    virtual wxWindow* LoadButton() = 0;
    // The board has asked for the upload (never for the flash).
    virtual void ShowLoadStarted() {}
    // Cancelled: `text` already on the status line; the page's log and flags follow.
    virtual void ShowCancelled(const wxString& text) = 0;
    virtual void ShowTransferEnd(const Outcome& outcome) = 0;
};
