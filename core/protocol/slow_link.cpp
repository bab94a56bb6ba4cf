/*
 * Turns the timing figures of a transfer into one line for the operator, or into an empty string
 * when the answers came soon enough. slowLinkText makes that choice, formats the delay and the
 * estimated time without it, and ends with the advice fixFor picks for the platform. The functions
 * share no changing state, so each result depends on the arguments alone.
 */
#include "core/protocol/slow_link.h"

#include <algorithm>
#include <cstdio>

LinkPlatform thisPlatform() {
#if defined(_WIN32)
    return LinkPlatform::Windows;
#elif defined(__linux__)
    return LinkPlatform::Linux;
#else
    return LinkPlatform::Other;
#endif
}

namespace {

// Both values go to snprintf even when the pattern has a single conversion; the surplus argument
// is ignored.
std::string format(const char* pattern, double a, double b = 0) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// The precision is chosen before rounding, so 9.96 gives "10.0 ms" but 10 gives "10 ms".
std::string milliseconds(double ms) { return format(ms < 10 ? "%.1f ms" : "%.0f ms", ms); }

std::string seconds(double s) { return format(s < 10 ? "%.2f s" : "%.1f s", s); }

const char* const kUdevRule =
    "ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", ATTR{latency_timer}=\"1\"";

std::string fixFor(LinkPlatform platform, bool lowLatency) {
    switch (platform) {
    case LinkPlatform::Linux:
        if (lowLatency)
            return std::string("Low latency is set on this port, yet the answers still wait: a "
                               "udev rule setting the adapter's latency_timer to 1 may help (") +
                   kUdevRule + ").";
        return std::string("Low latency could not be set on this port: a udev rule can set the "
                           "adapter's latency_timer to 1 (") +
               kUdevRule + ") or its low-latency flag (RUN+=\"/bin/setserial /dev/%k low_latency\").";
    case LinkPlatform::Windows:
        return "Set the adapter's \"Latency Timer\" to 1 ms: Device Manager, the port's "
               "Properties, Port Settings, Advanced.";
    // Leaves the switch for the general advice below, which needs no platform tool.
    case LinkPlatform::Other: break;
    }
    return "Set the adapter's latency timer to 1 ms where its driver offers it.";
}

}  // namespace

std::string slowLinkText(const ExchangeFigures& f, LinkPlatform platform) {
    // The negated comparison also turns a NaN median into no text; a median of exactly
    // kSlowAnswerMs is silent too.
    if (f.exchanges == 0 || !(f.medianMs > kSlowAnswerMs)) return std::string();
    // Clamped so that a delay sum above the run time, say 3.2 s against 3 s, reads as 0.00 s and
    // not as a negative time.
    const double without = std::max(f.seconds - f.beyondSeconds, 0.0);
    return "The board's answers came " + milliseconds(f.medianMs) +
           " later than the wire allows (median of " + std::to_string(f.exchanges) +
           " exchanges; 99th percentile " + milliseconds(f.p99Ms) + "): this transfer took " +
           seconds(f.seconds) + " instead of about " + seconds(without) +
           ". A USB serial adapter's latency timer is the usual cause. " +
           fixFor(platform, f.lowLatency) + "\n";
}
