#include "wireguard_config.h"

#include "text_file.h"
#include "whitespace.h"

#include "common/base64.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/ip_address.h"
#include "common/uri.h"
#include "common/utf8.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace lumivane {
namespace {

constexpr const char* tooLargeMessage = "Слишком большая конфигурация WireGuard.";
constexpr const char* badFormatMessage = "Некорректный формат .conf WireGuard.";
constexpr const char* oneInterfaceMessage = "Разрешён один раздел Interface.";
constexpr const char* structureMessage = "Нужны Interface с ключом и адресом и хотя бы один Peer.";
constexpr const char* badKeyMessage = "Некорректный ключ WireGuard.";
constexpr const char* keySizeMessage = "Ключ WireGuard должен содержать 32 байта.";
constexpr const char* badCidrMessage = "Некорректный адрес или маршрут WireGuard.";
constexpr const char* badDnsMessage =
    "DNS должен быть IP-адресом. Поисковые домены в этом выпуске не поддерживаются.";
constexpr const char* peerFieldsMessage = "Укажите PublicKey, AllowedIPs и Endpoint каждого Peer.";
constexpr const char* badEndpointMessage = "Некорректный Endpoint WireGuard.";
constexpr const char* badKeepaliveMessage = "Некорректный PersistentKeepalive.";

constexpr std::array<std::string_view, 5> interfaceKeys = {"PrivateKey", "Address", "DNS", "MTU",
                                                           "ListenPort"};
constexpr std::array<std::string_view, 5> peerKeys = {"PublicKey", "PresharedKey", "Endpoint",
                                                      "AllowedIPs", "PersistentKeepalive"};

// Key-value pairs in order of first appearance. A section holds at most five keys, so a list
// searched in order is both the simplest and the fastest ordered map here.
using Section = std::vector<std::pair<std::string_view, std::string_view>>;

std::optional<std::string_view> find(const Section& section, std::string_view key) {
    for (const auto& [k, v] : section)
        if (k == key)
            return v;
    return std::nullopt;
}

// Calls `each` with every piece of `text` between separators, empty pieces included.
template <typename F> void split(std::string_view text, char separator, F&& each) {
    for (;;) {
        const auto at = text.find(separator);
        each(text.substr(0, at));
        if (at == std::string_view::npos)
            return;
        text.remove_prefix(at + 1);
    }
}

// Plain decimal digits only: no sign, no blanks, no other base. Too many digits is simply out
// of range.
std::optional<std::uint32_t> decimal(std::string_view text) {
    std::uint32_t value = 0;
    const auto* end = text.data() + text.size();
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end)
        return std::nullopt;
    return value;
}

bool inRange(std::string_view text, std::uint32_t low, std::uint32_t high) {
    const auto value = decimal(text);
    return value && *value >= low && *value <= high;
}

bool isAccepted(bool inInterface, std::string_view key) {
    for (const auto accepted : inInterface ? interfaceKeys : peerKeys)
        if (accepted == key)
            return true;
    return false;
}

void render(std::string& out, std::string_view header, const Section& section) {
    out += header;
    out += '\n';
    for (const auto& [key, value] : section) {
        out += key;
        out += " = ";
        out += value;
        out += '\n';
    }
}

} // namespace

WireGuardConfig::WireGuardConfig(std::string canonicalText, std::string identity)
    : canonicalText_(std::move(canonicalText)), identity_(std::move(identity)) {}

void WireGuardConfig::_invalid(const std::string& message) {
    throw FormatError(message);
}

void WireGuardConfig::_key(std::string_view value) {
    const auto bytes = base64::decode(value);
    if (!bytes)
        _invalid(badKeyMessage);
    if (bytes->size() != 32)
        _invalid(keySizeMessage);
}

void WireGuardConfig::_cidr(std::string_view value) {
    const auto slash = value.find('/');
    if (slash == std::string_view::npos || value.find('/', slash + 1) != std::string_view::npos)
        _invalid(badCidrMessage);
    const auto address = IpAddress::parse(value.substr(0, slash));
    if (!address)
        _invalid(badCidrMessage);
    const auto maxPrefix = address->family() == IpAddress::Family::V4 ? 32 : 128;
    if (!inRange(value.substr(slash + 1), 0, maxPrefix))
        _invalid(badCidrMessage);
}

WireGuardConfig WireGuardConfig::parse(std::string_view bytes) {
    // UTF-16 takes at least as many bytes as the UTF-8 of the same text, less its mark: a file
    // longer than this is over the limit in any encoding, and is not even decoded.
    if (bytes.size() > 2 * maxBytes + 2)
        _invalid(tooLargeMessage);
    std::string decoded;
    const auto fileText = textOfFile(bytes, decoded);
    if (!fileText)
        _invalid(badFormatMessage);
    const std::string_view text = *fileText;
    if (text.size() > maxBytes || text.find('\0') != std::string_view::npos)
        _invalid(tooLargeMessage);
    // The text reaches us as bytes; what is not UTF-8 cannot be a configuration file.
    if (!utf8::isValid(text))
        _invalid(badFormatMessage);

    std::optional<Section> interface;
    std::vector<Section> peers;
    Section* current = nullptr;
    bool inInterface = false;

    split(text, '\n', [&](std::string_view line) {
        line = trimWhitespace(line.substr(0, line.find('#')));
        if (line.empty())
            return;
        if (line == "[Interface]") {
            if (interface || !peers.empty())
                _invalid(oneInterfaceMessage);
            current = &interface.emplace();
            inInterface = true;
            return;
        }
        if (line == "[Peer]") {
            current = &peers.emplace_back();
            inInterface = false;
            return;
        }
        const auto equals = line.find('=');
        if (current == nullptr || equals == std::string_view::npos || equals == 0)
            _invalid(badFormatMessage);
        const auto key = trimWhitespace(line.substr(0, equals));
        const auto value = trimWhitespace(line.substr(equals + 1));
        if (!isAccepted(inInterface, key))
            _invalid("Поле " + std::string(key) +
                     " не поддерживается. Скрипты и расширения конфигурации не выполняются.");
        if (value.empty() || find(*current, key))
            _invalid("Повторное или пустое поле " + std::string(key) + ".");
        current->emplace_back(key, value);
    });

    if (!interface || !find(*interface, "PrivateKey") || !find(*interface, "Address") ||
        peers.empty() || peers.size() > maxPeers)
        _invalid(structureMessage);

    const auto privateKey = *find(*interface, "PrivateKey");
    _key(privateKey);
    split(*find(*interface, "Address"), ',',
          [](std::string_view item) { _cidr(trimWhitespace(item)); });
    if (const auto mtu = find(*interface, "MTU"); mtu && !inRange(*mtu, 576, 9000))
        _invalid("Некорректное поле MTU.");
    if (const auto port = find(*interface, "ListenPort"); port && !inRange(*port, 0, 65535))
        _invalid("Некорректное поле ListenPort.");
    split(find(*interface, "DNS").value_or(""), ',', [](std::string_view item) {
        item = trimWhitespace(item);
        if (!item.empty() && !IpAddress::parse(item))
            _invalid(badDnsMessage);
    });

    for (const auto& peer : peers) {
        const auto publicKey = find(peer, "PublicKey");
        const auto allowedIps = find(peer, "AllowedIPs");
        const auto endpoint = find(peer, "Endpoint");
        if (!publicKey || !allowedIps || !endpoint)
            _invalid(peerFieldsMessage);
        _key(*publicKey);
        if (const auto preshared = find(peer, "PresharedKey"))
            _key(*preshared);
        split(*allowedIps, ',', [](std::string_view item) { _cidr(trimWhitespace(item)); });
        // Reading the endpoint as the authority of a URI gives host names, bracketed IPv6 and
        // the port one well-tested grammar instead of a hand-made host:port split. A bracketed
        // "future" address form is not an address the tunnel could reach.
        const auto uri = Uri::tryParse("udp://" + std::string(*endpoint));
        if (!uri || uri->host().empty() || uri->hostKind() == Uri::HostKind::IPvFuture ||
            !uri->port() || *uri->port() < 1 || *uri->port() > 65535 || uri->userInfo() ||
            !uri->path().empty() || uri->query() || uri->fragment())
            _invalid(badEndpointMessage);
        if (!inRange(find(peer, "PersistentKeepalive").value_or("0"), 0, 65535))
            _invalid(badKeepaliveMessage);
    }

    std::string canonical;
    canonical.reserve(text.size() + 16 * (peers.size() + 1));
    render(canonical, "[Interface]", *interface);
    std::string keys(privateKey);
    for (const auto& peer : peers) {
        canonical += '\n';
        render(canonical, "[Peer]", peer);
        keys += '|';
        keys += *find(peer, "PublicKey");
    }
    // Rendering adds blanks around "=" and a line between sections, so a file just under the
    // limit can come out over it. Such a text would be refused when the stored profile is
    // parsed again before connecting; refuse it now, while the user is still importing it.
    if (canonical.size() > maxBytes)
        _invalid(tooLargeMessage);
    return WireGuardConfig(std::move(canonical), digest(keys));
}

} // namespace lumivane
