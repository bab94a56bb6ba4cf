// What to tell the operator when a transfer's answers came late: what it cost, and the usual
// fix for the platform (a USB serial adapter holding short packets until its latency timer
// runs out).
#pragma once

#include <string>

#include "core/link/answer_waits.h"

enum class LinkPlatform { Linux, Windows, Other };

// The platform this program was built for.
LinkPlatform thisPlatform();

// A median wait beyond the wire above this (milliseconds) is a slow link. A direct line or an
// adapter with low latency set (1 ms) stays well below it, and so does a busy host; a latency
// timer left at its default of 16 ms is far above it.
constexpr double kSlowAnswerMs = 8.0;

// One line, ending in '\n': how late the answers came, what the transfer took against what it
// would have taken without that, and the fix on `platform`. Empty when no exchange was timed
// or the median wait beyond the wire is at most kSlowAnswerMs.
std::string slowLinkText(const ExchangeFigures& figures, LinkPlatform platform = thisPlatform());
