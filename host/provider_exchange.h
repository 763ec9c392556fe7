#pragma once

#include "common/json.h"
#include "platform/tunnel_provider.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <optional>

namespace lumivane {

// One provider message to a running tunnel extension and its answer: the reply decoded as a
// JSON object, or none when the extension answers nothing, answers something else (empty, not
// an object, nested deeper than the app may be sent), or has not answered within `limit`.
// Exactly one of the reply and the time limit counts. Throws what the session throws when the
// message cannot be sent. The time limit runs on `context`, which must live until it is over.
QCoro::Task<std::optional<Json>> exchangeProviderMessage(QObject* context,
                                                         platform::TunnelSession& session,
                                                         QByteArray message,
                                                         std::chrono::milliseconds limit);

// The extension's answer as a JSON object; none when it is empty, not an object, or nested
// deeper than the channel's codec carries.
std::optional<Json> decodeProviderReply(const std::optional<QByteArray>& reply);

} // namespace lumivane
