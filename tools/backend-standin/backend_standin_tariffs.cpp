// The tariffs the service sells on its website, and the control call that plays the website's
// side of a payment: the account shows the paid access at its next "/me".
#include "answers.h"
#include "backend_standin.h"

#include <QDateTime>

#include <algorithm>

namespace lumivane::standin {
namespace {

using answers::json;
using answers::text;

// The defaults are set first, then every key in extra overrides them, including "payment_url",
// "purchase_allowed" and "wireguard_devices". Both derived fields are computed after the merge.
// "wireguard_traffic_unlimited", unless given, is true when "wireguard_devices" is not 0. The
// product ID comes from storeProductId. For example, DAD1000 with 3 devices and period "month" is
// unlimited with "online.lumivane.dad1000.month", while DAY50 is neither unlimited nor a store
// product.
Json standInTariff(const std::string& code, double price, double gigabytes, const Json& extra,
                   const std::string& webHost) {
    Json tariff = Json::object();
    tariff["code"] = code;
    tariff["price_rub"] = price;
    tariff["vless_traffic_gb"] = gigabytes;
    tariff["mobile_networks"] = Json::array();
    tariff["wireguard_devices"] = 0;
    tariff["purchase_allowed"] = true;
    tariff["payment_url"] = "https://" + webHost + "/?pay=" + code;
    for (const auto& [key, value] : extra.items())
        tariff[key] = value;
    if (!tariff.contains("wireguard_traffic_unlimited"))
        tariff["wireguard_traffic_unlimited"] = tariff["wireguard_devices"] != 0;
    if (const std::string product = BackendStandIn::storeProductId(tariff); !product.empty())
        tariff["apple_product_id"] = product;
    return tariff;
}

// An ISO 8601 UTC date-time the given number of days from now; 0 means now.
std::string isoInDays(int days) {
    return QDateTime::currentDateTimeUtc().addDays(days).toString(Qt::ISODate).toStdString();
}

} // namespace

// webHost goes into each generated "payment_url". The monthly and yearly DAD1000 get distinct
// product IDs ("dad1000.month" and "dad1000.year").
Json BackendStandIn::defaultTariffs(const std::string& webHost) {
    const Json locations = Json::array({"US:New York", "Latvia:Riga", "Finland"});
    const Json networks = Json::array({"МегаФон", "МТС", "Билайн"});
    Json list = Json::array();
    list.push_back(standInTariff("S100", 149, 100, {{"period", "month"}, {"days", 30}}, webHost));
    list.push_back(standInTariff("DAD1000", 499, 1000,
                                 {{"period", "month"},
                                  {"days", 30},
                                  {"wireguard_devices", 3},
                                  {"wireguard_locations", locations}},
                                 webHost));
    list.push_back(standInTariff("VAD2000", 899, 2000,
                                 {{"period", "month"},
                                  {"days", 30},
                                  {"mobile_networks", networks},
                                  {"wireguard_devices", 5},
                                  {"wireguard_locations", locations}},
                                 webHost));
    // DAY50 has no period, so it gets no store product ID and a store transaction cannot be
    // confirmed for it.
    list.push_back(standInTariff("DAY50", 59, 50, {{"days", 1}}, webHost));
    list.push_back(standInTariff("DAD1000Y", 4990, 1000,
                                 {{"period", "year"},
                                  {"days", 365},
                                  {"wireguard_devices", 3},
                                  {"wireguard_locations", locations}},
                                 webHost));
    // A yearly tariff known only by its days, whose address names another host.
    list.push_back(standInTariff(
        "S100Y", 1490, 100, {{"days", 365}, {"payment_url", "https://pay.example.org/?pay=S100Y"}},
        webHost));
    // This yearly tariff is shown but cannot be bought ("purchase_allowed" false), and it lists no
    // WireGuard locations.
    list.push_back(standInTariff("VAD2000Y", 8990, 2000,
                                 {{"period", "year"},
                                  {"days", 365},
                                  {"mobile_networks", networks},
                                  {"wireguard_devices", 5},
                                  {"purchase_allowed", false}},
                                 webHost));
    return list;
}

// "eligible" needs the offer switched on and an account that has not hidden it. "has_day_purchase"
// is one flag for all accounts. The two plans carry no period, so neither has a store product ID.
std::optional<ScriptedAnswer> BackendStandIn::tariffCall(const ReceivedRequest& request,
                                                         const std::string& email) {
    if (request.method == "GET" && request.path == "/marketing/vad2000") {
        Json offer = Json::object();
        offer["eligible"] = dayPassOffered_ && !dayPassHidden_.count(email);
        offer["title"] = "VAD2000 на день или месяц";
        offer["current_tariff"] = Json{{"label", "S100 · 100 ГБ"}, {"code", "S100"}};
        offer["plans"] =
            Json::array({standInTariff("VAD2000D", 99, 2000, {{"days", 1}}, webHost_),
                         standInTariff("VAD2000M", 899, 2000, {{"days", 30}}, webHost_)});
        offer["has_day_purchase"] = dayPassBought_;
        return json(200, offer);
    }
    if (request.method == "POST" && request.path == "/marketing/vad2000/hide") {
        // A refused hide records nothing, so the offer stays eligible.
        if (dayPassHideRefused_)
            return json(503, Json{{"error", "unavailable"}, {"message", "try again later"}});
        dayPassHidden_.insert(email);
        note("day-pass offer hidden for " + email);
        return json(200, Json{{"hidden", true}});
    }
    if (request.method != "GET" || request.path != "/tariffs")
        return std::nullopt;
    Json answer = Json::object();
    // A scripted list replaces the defaults completely; "recommended_code" stays "DAD1000"
    // whatever the list holds.
    answer["tariffs"] = tariffs_.is_null() ? defaultTariffs(webHost_) : tariffs_;
    answer["recommended_code"] = "DAD1000";
    return json(200, answer);
}

std::optional<ScriptedAnswer> BackendStandIn::tariffControl(const std::string& method,
                                                            const std::string& path,
                                                            const Json& body) {
    if (method == "POST" && path == "/vad2000") {
        // {"offered": bool, "has_day_purchase"?: bool, "refuse_hide"?: bool}: whether
        // "/marketing/vad2000" offers the day pass (to accounts that did not hide it), and
        // whether its hide fails.
        const auto offered = body.find("offered");
        // An absent key counts as false and leaves valid alone; a present key that is not a
        // boolean clears valid. For example, {"offered": true, "refuse_hide": "yes"} ends in 400.
        const auto flag = [&body](const char* key, bool& valid) {
            const auto it = body.find(key);
            valid = valid && (it == body.end() || it->is_boolean());
            return it != body.end() && it->is_boolean() && it->get<bool>();
        };
        bool valid = offered != body.end() && offered->is_boolean();
        const bool bought = flag("has_day_purchase", valid);
        const bool refuseHide = flag("refuse_hide", valid);
        if (!valid)
            return json(400, Json{{"error", "invalid_request"},
                                  {"message", "\"offered\" is a boolean, \"has_day_purchase\" "
                                              "and \"refuse_hide\" optional booleans"}});
        // Every valid call sets all three flags, so an omitted optional flag resets to false.
        dayPassOffered_ = offered->get<bool>();
        dayPassBought_ = bought;
        dayPassHideRefused_ = refuseHide;
        note(std::string("day-pass offer ") + (dayPassOffered_ ? "on" : "off"));
        return json(200, Json{{"offered", dayPassOffered_}, {"has_day_purchase", dayPassBought_}});
    }
    if (method != "POST" || (path != "/payment" && path != "/tariffs"))
        return std::nullopt;
    // Null restores the defaults, because tariffCall and billingCall read a null tariffs_ as the
    // default list.
    if (path == "/tariffs") {
        const auto list = body.find("tariffs");
        if (list == body.end() || (!list->is_array() && !list->is_null()))
            return json(400,
                        Json{{"error", "invalid_request"},
                             {"message", "\"tariffs\" is an array, or null for the defaults"}});
        tariffs_ = *list;
        note("tariffs: " + (list->is_null() ? std::string("the defaults") : list->dump()));
        return json(200, Json{{"tariffs", tariffs_}});
    }
    // "/payment": the website took the payment of "code" (any), for "days" (default 30).
    const std::string email = text(body, "email").empty() ? currentEmail() : text(body, "email");
    if (!accounts_.count(email))
        return json(404, Json{{"error", "not_found"}, {"message", "no such account"}});
    const auto days = body.find("days");
    // Only an integer "days" counts; absent, text such as "7", or fractional values all mean 30.
    const int paidDays = days != body.end() && days->is_number_integer() ? days->get<int>() : 30;
    const std::string until = grantPaidAccess(email, paidDays);
    note("payment of " + email + " for " + text(body, "code") + ": active until " + until);
    return json(200, accountView(email));
}

// Gives the account "active" access until now plus the given days and stamps the update as now.
// The returned text is the new "expires_at".
std::string BackendStandIn::grantPaidAccess(const std::string& email, int days) {
    Json patch = Json::object();
    patch["state"] = "active";
    patch["expires_at"] = isoInDays(days);
    patch["updated_at"] = isoInDays(0);
    // A paid tariff starts a fresh traffic cycle: the counters of the used-up one are gone, or
    // the account would still read as exhausted.
    patch["upload_bytes"] = 0;
    patch["download_bytes"] = 0;
    // The next traffic reset comes after the paid days but no later than 30 days. So 365 days
    // reset in 30, and 1 day resets in 1.
    patch["traffic_reset_at"] = isoInDays(std::min(days, 30));
    patchAccess(email, patch);
    return patch["expires_at"].get<std::string>();
}

} // namespace lumivane::standin
