// What a receive run shows on the Configuration page besides its log: a strip of figures (read-
// only text fields, so screen readers and tests read them), a plot of the receive rate, and the
// box that puts arrival times before the received lines shown. The counting is core's
// LinkStats; this class feeds it and shows what it says, at most kShowEvery, from a timer that
// runs only during a run. The figures stay after the run until the next one starts.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "core/receive/link_stats.h"
#include "core/receive/rate_series.h"

class wxCheckBox;
class wxSizer;
class wxTextCtrl;

// The receive rate over the run, drawn with the toolkit's own drawing; the axis tops at
// axisTop() of the highest rate shown.
class RatePlot : public wxWindow {
public:
    RatePlot(wxWindow* parent, int id);
    // Shown at the next paint.
    void SetPoints(std::vector<RateSeries::Point> points);
    // Points drawn by the last paint, and paints so far (what a test can see drawn).
    size_t drawnPoints() const { return drawnPoints_; }
    unsigned paints() const { return paints_; }

private:
    void OnPaint(wxPaintEvent& event);

    std::vector<RateSeries::Point> points_;
    size_t drawnPoints_ = 0;
    unsigned paints_ = 0;
};

class LinkView : public wxEvtHandler {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kShowEvery{500};

    // `log`: where the run's one-line summary goes when it ends.
    explicit LinkView(std::function<void(const wxString&)> log);
    ~LinkView() override;

    // The strip, the time-stamps box and the plot as one column of `parent`.
    wxSizer* Build(wxWindow* parent);

    // A receive run starts now (a run still counting ends first).
    void Start(ReceiveKind kind, unsigned dataLength, unsigned framesSet);
    // One RxData reply's payload. The run ends by itself once the frames set have all come.
    void OnReply(const std::vector<uint8_t>& payload);
    // The run ends now (Stop, or another Start): the figures as they stand, and one line to the
    // log. Nothing when no run is counting.
    void Finish();
    bool Counting() const { return stats_ && !stats_->finished(); }

    // `line` as the log window shows it: with its arrival time in front when the box is ticked.
    wxString Shown(const wxString& line) const;

    // Off: no counting, no strip, no plot (for measuring what they cost).
    void SetEnabled(bool on) { enabled_ = on; }

private:
    void OnTimer(wxTimerEvent& event);
    void Show(Clock::time_point now);

    std::function<void(const wxString&)> log_;
    bool enabled_ = true;
    std::optional<LinkStats> stats_;
    unsigned framesSet_ = 0;
    Clock::time_point start_;
    RateSeries rates_;
    wxTimer timer_;

    // In the order of LinkFieldTexts.
    std::array<wxTextCtrl*, 10> fields_{};
    RatePlot* plot_ = nullptr;
    wxCheckBox* stampBox_ = nullptr;
};
