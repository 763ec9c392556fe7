#pragma once

#include "common/method_channel.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace lumivane {

// A failure of the host's own work: an error domain, a code within it and the Russian sentence
// that reaches the user as it is.
class HostError : public std::runtime_error {
public:
    HostError(std::string domain, int code, const std::string& description)
        : std::runtime_error(description), domain(std::move(domain)), code(code) {}

    std::string description() const { return what(); }

    std::string domain;
    int code;
};

namespace host_errors {

inline constexpr const char* lumivaneDomain = "Lumivane";
// Activation of a system extension; its message is specific enough to be shown as is.
inline constexpr const char* setupDomain = "LumivaneSetup";
inline constexpr const char* wireGuardDomain = "LumivaneWireGuard";

// Codes of the domain "Lumivane".
inline constexpr int noTunnelSession = 2;
inline constexpr int serverSwitchFailed = 3;
inline constexpr int quitWaitsForConnect = 10;
inline constexpr int quitStillDisconnecting = 11;
inline constexpr int privilegedProfile = 70;
inline constexpr int profileTooLarge = 72;
// Code of the domain "LumivaneSetup".
inline constexpr int activationFailed = 71;
// Codes of the domain "LumivaneWireGuard": the configuration to store is missing, not text,
// empty or too long; the tunnel was still up at the stop's deadline.
inline constexpr int wireGuardConfigurationUnavailable = 1;
inline constexpr int wireGuardStillRunning = 2;
// The release receipt's own failures: its container cannot be located (1), the file cannot be
// read or holds no JSON (2), it cannot be written or removed (3).
inline constexpr const char* receiptDomain = "WireGuardReleaseReceipt";
inline constexpr int receiptContainerUnavailable = 1;
inline constexpr int receiptUnreadable = 2;
inline constexpr int receiptNotWritten = 3;

inline constexpr const char* noTunnelSessionMessage = "Не удалось открыть VPN-сессию";
inline constexpr const char* serverSwitchFailedMessage =
    "Не удалось сменить сервер. Отключите VPN и подключитесь снова.";
inline constexpr const char* quitWaitsForConnectMessage =
    "Дождитесь завершения настройки VPN и повторите выход.";
inline constexpr const char* quitStillDisconnectingMessage =
    "VPN ещё отключается. Повторите выход через несколько секунд.";
inline constexpr const char* privilegedProfileMessage =
    "Профиль содержит неподдерживаемые привилегированные параметры";
inline constexpr const char* profileTooLargeMessage = "Профиль VPN слишком большой";
inline constexpr const char* wireGuardConfigurationUnavailableMessage =
    "Недоступна конфигурация WireGuard.";

HostError noTunnelSessionError();
// The tunnel's own explanation when it gave one, else the fixed sentence.
HostError serverSwitchError(const std::optional<std::string>& tunnelMessage = std::nullopt);
HostError quitWaitsForConnectError();
HostError quitStillDisconnectingError();
HostError privilegedProfileError();
HostError profileTooLargeError();
HostError activationError(const std::string& message);
HostError wireGuardConfigurationError();
HostError wireGuardStillRunningError();
HostError receiptError(int code, const std::string& detail);

} // namespace host_errors

// Error codes and fixed messages of the vpn channel's error replies.
namespace vpn_errors {
inline constexpr const char* busy = "busy";
inline constexpr const char* busyMessage = "Дождитесь настройки VPN";
inline constexpr const char* closing = "closing";
inline constexpr const char* closingMessage = "Приложение завершает работу";
inline constexpr const char* setup = "vpn_setup";
inline constexpr const char* general = "lumivane";
// Every failed WireGuard action but an activation, with one fixed sentence.
inline constexpr const char* wireguard = "wireguard";
inline constexpr const char* wireguardMessage =
    "Не удалось выполнить действие WireGuard. Проверьте системное разрешение VPN и конфигурацию.";
// For a failure that carries no description at all.
inline constexpr const char* unknownMessage = "Неизвестная ошибка";
} // namespace vpn_errors

// Answers a vpn-channel call with the reply its failure calls for: activation failures as
// "vpn_setup" with their message, work this host does not do as not-implemented, anything else
// as "lumivane" with its description.
void replyWithFailure(const MethodResult& result, const std::exception_ptr& failure);

// Answers a WireGuard call with the reply its failure calls for: activation failures as
// "vpn_setup" with their message, anything else as "wireguard" with its fixed sentence (the
// failure's own text goes to the debug log only).
void replyWithWireGuardFailure(const MethodResult& result, const std::exception_ptr& failure);

} // namespace lumivane
