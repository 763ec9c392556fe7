#include "release_receipts.h"

#include "host_error.h"

#include "common/extension_contract.h"
#include "common/json_nesting.h"
#include "common/json_reader.h"
#include "common/log.h"
#include "common/message_codec.h"

#include <string_view>

namespace lumivane {
namespace {

const QString receiptFileName = QStringLiteral("wireguard-release.json");

[[noreturn]] void rethrowAsReceiptError(const platform::GroupContainerError& e, int otherwise) {
    throw host_errors::receiptError(e.kind == platform::GroupContainerError::Kind::unavailable
                                        ? host_errors::receiptContainerUnavailable
                                        : otherwise,
                                    e.what());
}

} // namespace

ReleaseReceipts::ReleaseReceipts(platform::GroupContainer& container, QString group)
    : container_(container), group_(std::move(group)) {}

std::optional<Json> ReleaseReceipts::load() const {
    std::optional<QByteArray> bytes;
    try {
        bytes = container_.read(group_, receiptFileName);
    } catch (const platform::GroupContainerError& e) {
        rethrowAsReceiptError(e, host_errors::receiptUnreadable);
    }
    if (!bytes)
        return std::nullopt;
    const std::string_view text(bytes->constData(), static_cast<std::size_t>(bytes->size()));
    // Nesting beyond what any receipt holds would only cost stack to read.
    if (!jsonNestedWithin(text, message_codec::maxDepth))
        throw host_errors::receiptError(host_errors::receiptUnreadable, "receipt nested too deep");
    Json receipt = readJsonOrDiscarded(text);
    if (receipt.is_discarded())
        throw host_errors::receiptError(host_errors::receiptUnreadable, "receipt is not JSON");
    if (!receipt.is_object())
        return std::nullopt;
    return receipt;
}

void ReleaseReceipts::save(const std::optional<Json>& receipt) const {
    try {
        if (receipt)
            container_.write(group_, receiptFileName, QByteArray::fromStdString(receipt->dump()));
        else
            container_.remove(group_, receiptFileName);
    } catch (const platform::GroupContainerError& e) {
        rethrowAsReceiptError(e, host_errors::receiptNotWritten);
    } catch (const Json::exception& e) {
        // Text that is not UTF-8 has no JSON form.
        throw host_errors::receiptError(host_errors::receiptNotWritten, e.what());
    }
}

void ReleaseReceipts::removeLeftoverConfiguration() const {
    try {
        container_.remove(
            group_, QString::fromLatin1(extension_contract::wireguard::leftoverConfigurationFile));
    } catch (const platform::GroupContainerError& e) {
        // A container that cannot be located, or is not this user's private folder, holds no
        // file of ours to remove; failing here would keep every stop, and the quit, from ever
        // finishing.
        if (e.kind == platform::GroupContainerError::Kind::unavailable) {
            logSwallowed(logTunnel(), "removing the leftover WireGuard configuration",
                         std::current_exception());
            return;
        }
        rethrowAsReceiptError(e, host_errors::receiptNotWritten);
    }
}

} // namespace lumivane
