/*
 * Builds the display texts of a subscription card and of a server's latency. subscriptionCardTexts
 * reads the subscription's Usage and derives the figures, the progress share, the info line and
 * the access-ended line, choosing the state text by a fixed order of checks. latencyLabel maps a
 * measuring flag and a nested optional result to a text and a tooltip. All times are shown in
 * local time.
 */
#include "subscription_card_texts.h"

#include "labels.h"

#include <algorithm>

namespace lumivane {
namespace {

constexpr const char* measuredTooltip =
    "Время TCP-подключения к серверу напрямую, вне VPN. Не подтверждает авторизацию VPN или "
    "скорость интернета. Если прямой доступ заблокирован, замер недоступен.";
constexpr const char* unmeasuredTooltip =
    "Прямой замер недоступен. Это не означает, что сервер не работает через VPN.";

// Converts to local time before formatting, so the card shows the user's clock.
std::string localText(const QDateTime& time, const char* format) {
    return time.toLocalTime().toString(QString::fromLatin1(format)).toStdString();
}

} // namespace

std::string dateTimeLabel(const QDateTime& time) {
    return localText(time, "dd.MM.yyyy, HH:mm");
}

SubscriptionCardTexts subscriptionCardTexts(const Subscription& subscription, bool accountStale,
                                            const QDateTime& now) {
    const Usage& usage = subscription.usage();
    SubscriptionCardTexts texts;

    const std::optional<std::int64_t> used = usage.used();
    texts.used = {"Использовано", bytesLabel(used)};
    // Only an explicit zero reads "Не указан". An absent total is passed to bytesLabel like the
    // used amount.
    texts.limit = {"Лимит", usage.total() == 0 ? "Не указан" : bytesLabel(usage.total())};

    std::string validUntil = "Не указано";
    if (usage.expires())
        validUntil = subscription.lumivane() ? dateTimeLabel(*usage.expires())
                                             : localText(*usage.expires(), "dd.MM.yyyy");
    texts.validUntil = {"Действует до", validUntil};
    if (usage.resets())
        texts.trafficReset = CardFigure{"Сброс трафика", dateTimeLabel(*usage.resets())};

    // Needs both counters and a positive total. The clamp caps overuse: 12 GB used of 10 GB gives
    // 1.0.
    if (used && usage.total() && *usage.total() > 0)
        texts.progress =
            std::clamp(static_cast<double>(*used) / static_cast<double>(*usage.total()), 0.0, 1.0);

    const bool anyFigure = usage.upload() || usage.download() || usage.total() || usage.expires() ||
                           usage.updated() || usage.resets();
    std::string state;
    // The first check only applies to the service's own subscription with at least one saved
    // figure. Next comes a missing update time. Staleness is the only case that sets infoWarns.
    if (subscription.lumivane() && accountStale && anyFigure) {
        state = "Сохранённые данные";
    } else if (!usage.updated()) {
        state = "Провайдер не передал статистику";
    } else if (usage.staleAt(now)) {
        state = "Данные устарели — обновите подписку";
        texts.infoWarns = true;
    } else {
        state = "Обновлено " + localText(*usage.updated(), "HH:mm");
    }
    texts.infoLine =
        serverCountLabel(static_cast<std::int64_t>(subscription.nodes().size())) + " · " + state;

    // Only other providers' subscriptions get this line, when the traffic is exhausted or the
    // expiry has passed at now.
    if (!subscription.lumivane() && (usage.exhausted() || usage.expiredAt(now)))
        texts.accessEndedLine =
            "По последним данным доступ закончился. Обновите данные для проверки.";
    return texts;
}

std::optional<LatencyText> latencyLabel(const LatencyState& state) {
    // Measuring takes precedence over an earlier result.
    if (state.measuring)
        return LatencyText{"…", measuredTooltip};
    if (!state.result)
        return std::nullopt;
    // The outer optional holds a finished result. An empty inner value means the server could not
    // be reached directly.
    if (!*state.result)
        return LatencyText{"—", unmeasuredTooltip};
    const std::int64_t ms = **state.result;
    // For example, 0 gives "<1 мс" and 42 gives "42 мс".
    return LatencyText{ms == 0 ? "<1 мс" : std::to_string(ms) + " мс", measuredTooltip};
}

} // namespace lumivane
