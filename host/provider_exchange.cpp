/*
 * Sends one message to a running tunnel extension and waits for its decoded answer or a timeout,
 * whichever comes first. Both callbacks complete one shared completer.
 */
#include "provider_exchange.h"

#include "common/async.h"
#include "common/json_nesting.h"
#include "common/json_reader.h"
#include "common/message_codec.h"

#include <QTimer>

#include <string_view>

namespace lumivane {

std::optional<Json> decodeProviderReply(const std::optional<QByteArray>& reply) {
    if (!reply || reply->isEmpty())
        return std::nullopt;
    const std::string_view text(reply->constData(), static_cast<std::size_t>(reply->size()));
    // The depth check runs before parsing, so deeply nested text never reaches the reader.
    if (!jsonNestedWithin(text, message_codec::maxDepth))
        return std::nullopt;
    Json json = readJsonOrDiscarded(text);
    if (!json.is_object())
        return std::nullopt;
    return json;
}

QCoro::Task<std::optional<Json>> exchangeProviderMessage(QObject* context,
                                                         platform::TunnelSession& session,
                                                         QByteArray message,
                                                         std::chrono::milliseconds limit) {
    // The reply and the time limit race; the first one counts.
    Completer<std::optional<Json>> done;
    session.sendProviderMessage(message, [done](std::optional<QByteArray> reply) mutable {
        done.complete(decodeProviderReply(reply));
    });
    // A timeout completes with no answer, the same as an empty or unreadable reply.
    QTimer::singleShot(limit, context, [done]() mutable { done.complete(std::optional<Json>()); });
    co_return co_await done.take();
}

} // namespace lumivane
