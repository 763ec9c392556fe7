#include "account_access.h"

#include <QUrl>

#include <cstdint>

namespace lumivane::standin::account_access {
namespace {

// Sizes are in binary gigabytes, and `day` is in seconds because `QDateTime::addSecs` takes
// seconds.
constexpr std::int64_t gigabyte = 1024LL * 1024 * 1024;
constexpr qint64 day = 24 * 60 * 60;

} // namespace

std::string isoTime(const QDateTime& time) {
    // Converting to UTC first makes the ISO text end in "Z" instead of a local offset.
    return time.toUTC().toString(Qt::ISODate).toStdString();
}

Json active(const QDateTime& now) {
    Json access = Json::object();
    access["state"] = "active";
    // Upload plus download is 2 + 15 = 17 of the 50 GiB total.
    access["upload_bytes"] = 2 * gigabyte;
    access["download_bytes"] = 15 * gigabyte;
    access["total_bytes"] = 50 * gigabyte;
    access["expires_at"] = isoTime(now.addSecs(30 * day));
    access["updated_at"] = isoTime(now);
    access["traffic_reset_at"] = isoTime(now.addSecs(12 * day));
    Json capabilities = Json::object();
    capabilities["purchase_allowed"] = true;
    capabilities["wireguard_available"] = true;
    capabilities["wireguard_expires_at"] = isoTime(now.addSecs(30 * day));
    capabilities["wireguard_traffic_unlimited"] = true;
    // Servers for mobile networks: one for Megafon / Yota, one for every other operator.
    capabilities["bs_megafon_yota"] = true;
    capabilities["bs_full"] = true;
    access["capabilities"] = capabilities;
    return access;
}

// Every branch starts from `active(now)`, so any field a state leaves alone keeps the baseline
// value; an unknown state gives no block.
std::optional<Json> preset(const std::string& state, const QDateTime& now) {
    Json access = active(now);
    if (state == "active")
        return access;
    if (state == "blocked" || state == "inactive") {
        access["state"] = state;
        return access;
    }
    if (state == "traffic_exhausted") {
        access["state"] = state;
        // Download becomes total minus upload, 50 − 2 = 48 GiB, so used traffic equals the total
        // exactly.
        access["download_bytes"] =
            access["total_bytes"].get<std::int64_t>() - access["upload_bytes"].get<std::int64_t>();
        access["traffic_reset_at"] = isoTime(now.addSecs(5 * day));
        return access;
    }
    if (state == "expired") {
        access["state"] = state;
        // The tariff expiry is one day before `now`, and WireGuard is closed as of that same
        // moment.
        access["expires_at"] = isoTime(now.addSecs(-day));
        access["capabilities"]["wireguard_available"] = false;
        access["capabilities"]["wireguard_expires_at"] = isoTime(now.addSecs(-day));
        return access;
    }
    return std::nullopt;
}

Json defaultServers() {
    struct Server {
        const char* key; // the service's server id, which diagnostics name
        const char* id;
        int port;
        const char* name;
    };
    const Server servers[] = {
        {"nl-1", "b831381d-6324-4d53-ad4f-8cda48b30811", 8443, "Нидерланды"},
        {"de-1", "5f2c4a3e-8d1b-4c6f-9a7e-2b3c4d5e6f70", 8444, "Германия"},
        {"fi-1", "0e9d8c7b-6a5f-4e3d-8c2b-1a0f9e8d7c6b", 8445, "Финляндия"},
    };
    Json list = Json::array();
    // Each server gets an entry with the short key as "id", the link, and the plain name.
    for (const auto& server : servers) {
        // The name travels in the fragment as well, escaped, as the service writes it.
        const std::string fragment =
            QUrl::toPercentEncoding(QString::fromUtf8(server.name)).toStdString();
        Json item = Json::object();
        item["id"] = server.key;
        item["uri"] = std::string("vless://") + server.id +
                      "@127.0.0.1:" + std::to_string(server.port) +
                      "?security=tls&sni=vpn.lumivane.test&type=tcp#" + fragment;
        item["name"] = server.name;
        list.push_back(item);
    }
    return list;
}

} // namespace lumivane::standin::account_access
