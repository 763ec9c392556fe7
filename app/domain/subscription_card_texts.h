#pragma once

#include "subscription.h"

#include <QDateTime>

#include <cstdint>
#include <optional>
#include <string>

namespace lumivane {

// The local time as day.month.year, hours:minutes ("05.03.2026, 09:07").
std::string dateTimeLabel(const QDateTime& time);

// One figure of a subscription card: a small label above a larger value.
struct CardFigure {
    std::string label;
    std::string value;
};

// What a subscription card shows besides its servers.
struct SubscriptionCardTexts {
    CardFigure used;
    CardFigure limit;
    CardFigure validUntil;
    std::optional<CardFigure> trafficReset;
    // Share of the allowance used, 0 … 1, when there is an allowance and a counter.
    std::optional<double> progress;
    std::string infoLine;
    // The info line warns (shown amber): the figures are stale.
    bool infoWarns = false;
    // "По последним данным доступ закончился…", for other providers' subscriptions.
    std::optional<std::string> accessEndedLine;
};

// `accountStale`: the service's account data was not confirmed by the last refresh.
SubscriptionCardTexts subscriptionCardTexts(const Subscription& subscription, bool accountStale,
                                            const QDateTime& now);

// The latency shown beside a server: nothing, "…" while measuring, "—" when a direct
// measurement is impossible, "<1 мс" or "N мс".
struct LatencyText {
    std::string text;
    std::string tooltip;
};
struct LatencyState {
    bool measuring = false;
    // A finished measurement; its milliseconds are absent when the server could not be
    // reached directly.
    std::optional<std::optional<std::int64_t>> result;
};
std::optional<LatencyText> latencyLabel(const LatencyState& state);

} // namespace lumivane
