/*
 * Follows a receive run and shows it as a strip of text fields and a rate plot. Build has to come
 * first, since the other methods use the controls it creates. Start makes fresh statistics and
 * starts the timer; OnReply feeds them each payload, while the display is refreshed by timer ticks
 * rather than by replies. Finish, reached directly, from the next Start or when the frames set
 * have come, closes the run and logs its summary. The statistics remain afterwards, so the last
 * figures stay on view.
 */
#include "gui/link_view.h"

#include <algorithm>

#include <wx/checkbox.h>
#include <wx/datetime.h>
#include <wx/dcbuffer.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "gui/control_ids.h"

namespace {

// The member pointer ties a control to its string in LinkFieldTexts, so Show can fill the whole
// strip in one loop.
struct Field {
    int id;
    const char* label;
    const char* tip;
    std::string LinkFieldTexts::*text;
};

// In the strip's order, two a row; RTCM 3, the one long text, on a line of its own below.
const Field kFields[] = {
    {ID_LINK_FRAMES, "Frames", "Radio frames received of the frames set",
     &LinkFieldTexts::frames},
    {ID_LINK_DELIVERY, "Delivery", "Frames received of the frames set, in per cent",
     &LinkFieldTexts::delivery},
    {ID_LINK_BYTES, "Bytes", "Bytes received", &LinkFieldTexts::bytes},
    {ID_LINK_RATE, "Rate", "Bytes received a second over the run", &LinkFieldTexts::rate},
    {ID_LINK_FRAME_RATE, "Frames/s", "Radio frames received a second over the run",
     &LinkFieldTexts::framesPerSecond},
    {ID_LINK_RUN_TIME, "Run time", "Time since the receive run started",
     &LinkFieldTexts::runTime},
    {ID_LINK_LONGEST_GAP, "Longest gap", "The longest time between two frames",
     &LinkFieldTexts::longestGap},
    {ID_LINK_LAST_FRAME, "Last frame", "Time since the last frame ended",
     &LinkFieldTexts::sinceLastFrame},
    {ID_LINK_CRC_FAILURES, "CRC failures", "RTCM 3 frames whose CRC-24Q failed (RX RTCM)",
     &LinkFieldTexts::crcFailures},
    {ID_LINK_RTCM, "RTCM 3", "Good RTCM 3 frames by message number (RX RTCM)",
     &LinkFieldTexts::rtcmByNumber},
};
// Must not exceed 10, the size of fields_, which is indexed in step with this table.
constexpr size_t kFieldCount = sizeof kFields / sizeof kFields[0];

}  // namespace

// ---- the plot ----

RatePlot::RatePlot(wxWindow* parent, int id)
    : wxWindow(parent, id, wxDefaultPosition, wxSize(-1, 36), wxBORDER_SIMPLE) {
    // wxAutoBufferedPaintDC requires this style; OnPaint then clears the whole background itself,
    // which is why SetPoints refreshes without erasing.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetToolTip("Receive rate over the run");
    Bind(wxEVT_PAINT, &RatePlot::OnPaint, this);
}

void RatePlot::SetPoints(std::vector<RateSeries::Point> points) {
    points_ = std::move(points);
    Refresh(false);
}

void RatePlot::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    ++paints_;
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    const wxSize size = GetClientSize();
    double peak = 0;
    for (const RateSeries::Point& p : points_) peak = std::max(peak, p.bytesPerSecond);
    const double top = axisTop(peak);
    // The time axis ends at the last point. The floor of a millisecond avoids a division by zero
    // when that point lies at 0 seconds.
    const double span = points_.empty() ? 1 : std::max(points_.back().seconds, 1e-3);

    dc.SetFont(GetFont().Smaller());
    dc.SetTextForeground(*wxLIGHT_GREY);
    dc.DrawText(wxString::Format("%g B/s", top), 2, 0);
    if (!points_.empty())
        dc.DrawText(wxString::Format("%.0f s", span),
                    size.x - dc.GetTextExtent(wxString::Format("%.0f s", span)).x - 2,
                    size.y - dc.GetCharHeight());

    // From the start at 0 bytes a second to each point: the rate over its span.
    std::vector<wxPoint> line;
    line.reserve(points_.size() + 1);
    // Screen y grows downwards, so the rate is subtracted from the bottom row. With a client
    // height of 34, a rate of 0 gives 33, half of top gives 17 and top gives 1.
    const auto y = [&](double rate) { return size.y - 1 - int(rate / top * (size.y - 2)); };
    line.emplace_back(0, y(0));
    for (const RateSeries::Point& p : points_)
        line.emplace_back(int(p.seconds / span * (size.x - 1)), y(p.bytesPerSecond));
    dc.SetPen(wxPen(wxColour(0, 102, 204), 2));
    // A line needs two points; before the first sample only the origin is there.
    if (line.size() > 1) dc.DrawLines(int(line.size()), line.data());
    // Counts the samples, without the origin added above.
    drawnPoints_ = points_.size();
}

// ---- the strip ----

LinkView::LinkView(std::function<void(const wxString&)> log) : log_(std::move(log)) {
    timer_.SetOwner(this);
    Bind(wxEVT_TIMER, &LinkView::OnTimer, this);
}

LinkView::~LinkView() { timer_.Stop(); }

wxSizer* LinkView::Build(wxWindow* parent) {
    // A plain column: the page's labelled boxes are its settings and buttons.
    auto* box = new wxBoxSizer(wxVERTICAL);
    // Four columns hold two label and field pairs a row.
    auto* grid = new wxFlexGridSizer(4, 2, 6);
    auto* rtcmLine = new wxBoxSizer(wxHORIZONTAL);
    for (size_t i = 0; i < kFieldCount; ++i) {
        const Field& f = kFields[i];
        // The table's last entry goes to the separate line and stretches, so RTCM 3 has to stay
        // last in kFields.
        const bool last = i + 1 == kFieldCount;
        wxSizer* into = last ? static_cast<wxSizer*>(rtcmLine) : grid;
        into->Add(new wxStaticText(parent, wxID_ANY, f.label), 0,
                  wxALIGN_CENTER_VERTICAL | (last ? wxRIGHT : 0), 6);
        // Frames holds the longest text: "65535 of 65535".
        auto* field = new wxTextCtrl(parent, f.id, wxEmptyString, wxDefaultPosition,
                                     wxSize(f.id == ID_LINK_FRAMES ? 112 : 80, -1),
                                     wxTE_READONLY);
        field->SetToolTip(f.tip);
        field->SetName(f.label);
        into->Add(field, last ? 1 : 0, wxEXPAND);
        fields_[i] = field;
    }
    stampBox_ = new wxCheckBox(parent, ID_TIME_STAMPS, "Time stamps", wxDefaultPosition,
                               wxDefaultSize, wxCHK_2STATE);
    stampBox_->SetToolTip("Show each received line with its arrival time (rx_log.txt keeps "
                          "the lines as received)");
    // Nine pairs fill 18 cells, so the box lands beside CRC failures in the fifth row.
    grid->Add(stampBox_, 0, wxALIGN_CENTER_VERTICAL);
    plot_ = new RatePlot(parent, ID_LINK_PLOT);

    box->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    box->Add(rtcmLine, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    box->Add(plot_, 1, wxEXPAND | wxALL, 5);
    return box;
}

void LinkView::Start(ReceiveKind kind, unsigned dataLength, unsigned framesSet) {
    // Comes before the statistics are replaced, so a run still counting gets its summary logged.
    // It also happens when counting is switched off.
    Finish();
    if (!enabled_) return;
    start_ = Clock::now();
    stats_.emplace(kind, dataLength, framesSet, start_);
    framesSet_ = framesSet;
    rates_.clear();
    const bool rtcm = kind == ReceiveKind::Rtcm;
    for (size_t i = 0; i < kFieldCount; ++i)
        if (kFields[i].id == ID_LINK_RTCM || kFields[i].id == ID_LINK_CRC_FAILURES)
            fields_[i]->Enable(rtcm);
    // Replaces the previous run's figures at once instead of at the first tick, 500 ms later.
    Show(start_);
    timer_.Start(int(kShowEvery.count()));
}

void LinkView::OnReply(const std::vector<uint8_t>& payload) {
    if (!Counting()) return;
    // With framesSet_ at 0 the run never ends from here; it counts until Finish is called.
    const bool ended = stats_->onReply(payload.data(), payload.size(), Clock::now());
    // Every frame set has come: the board sends no more.
    if (ended && framesSet_ > 0 && stats_->frames() >= framesSet_) Finish();
}

void LinkView::Finish() {
    // A second call finds the run finished and returns, so each run logs one summary.
    if (!Counting()) return;
    timer_.Stop();
    // One clock reading serves the closing, the display and the summary, so they agree.
    const Clock::time_point now = Clock::now();
    stats_->finish(now);
    Show(now);
    log_(wxString::FromUTF8(linkSummary(stats_->figures(now))) + "\n");
}

void LinkView::OnTimer(wxTimerEvent&) { Show(Clock::now()); }

void LinkView::Show(Clock::time_point now) {
    if (!stats_) return;
    const LinkFigures f = stats_->figures(now);
    const LinkFieldTexts texts = linkFieldTexts(f);
    for (size_t i = 0; i < kFieldCount; ++i) {
        const wxString text = wxString::FromUTF8(texts.*kFields[i].text);
        // Only what changed: each change is a redraw and an accessibility event.
        if (fields_[i]->GetValue() != text) fields_[i]->ChangeValue(text);
    }
    // Each call adds one sample, so the plot's data comes from the start, the ticks and the
    // finish, not from every reply.
    rates_.add(f.seconds, f.bytes);
    plot_->SetPoints(rates_.points());
}

wxString LinkView::Shown(const wxString& line) const {
    // The stamp is the wall clock at this call, to the millisecond, so it is an arrival time only
    // if the line is passed as it comes in.
    if (!stampBox_->GetValue()) return line;
    return wxDateTime::UNow().Format("%H:%M:%S.%l ") + line;
}
