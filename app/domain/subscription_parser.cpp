#include "subscription_parser.h"

#include "common/errors.h"
#include "common/json_reader.h"
#include "common/uri.h"
#include "common/utf8.h"
#include "json_events.h"
#include "lenient_base64.h"
#include "vless_rules.h"
#include "whitespace.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace lumivane {
namespace {

namespace messages = subscription_messages;

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Keys of "streamSettings" that reach the tunnel, in the order they are written.
constexpr std::array<const char*, 8> streamSettingKeys = {
    "tlsSettings", "realitySettings", "tcpSettings",   "rawSettings",
    "wsSettings",  "grpcSettings",    "xhttpSettings", "httpupgradeSettings",
};

[[noreturn]] void fail(const char* message) {
    throw FormatError(message);
}

// The member, or nothing when it is absent or null.
const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

// Eight bytes at a time: the decoded text of a subscription is nearly always plain ASCII, which
// is valid UTF-8 without looking at each byte.
bool isAscii(std::string_view bytes) {
    std::size_t i = 0;
    std::uint64_t high = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        high |= word;
    }
    for (; i < bytes.size(); ++i)
        high |= static_cast<unsigned char>(bytes[i]);
    return (high & 0x8080808080808080ull) == 0;
}

// Decoded Base64 of UTF-8 text, or nothing.
std::optional<std::string> decodeBase64Subscription(std::string_view text) {
    auto bytes = decodeLenientBase64(text);
    if (!bytes || !(isAscii(*bytes) || utf8::isValid(*bytes)))
        return std::nullopt;
    return bytes;
}

// Builds the JSON document of a subscription, leaving out what can never reach a node: the
// members of a configuration other than its outbounds and names (routing rules, DNS and inbounds
// make up most of a real configuration), the members of an outbound other than those that are
// read, and array elements past the limit. The whole text is still checked as JSON, so what is
// refused and why stays exactly that of a full parse; only the work and memory shrink. What is
// kept goes to the shared builder, whose time stays linear however many keys an object has.
class SubscriptionDocument {
public:
    using string_t = Json::string_t;

    // Elements of the top-level array (or 1 for a single value).
    std::size_t elements() const { return elements_; }
    Json take() { return builder_.take(); }

    bool null() { return keep() ? builder_.null() : true; }
    bool boolean(bool v) { return keep() ? builder_.boolean(v) : true; }
    bool number_integer(Json::number_integer_t v) {
        return keep() ? builder_.number_integer(v) : true;
    }
    bool number_unsigned(Json::number_unsigned_t v) {
        return keep() ? builder_.number_unsigned(v) : true;
    }
    bool number_float(Json::number_float_t v, const string_t& text) {
        return keep() ? builder_.number_float(v, text) : true;
    }
    bool string(string_t& v) { return keep() ? builder_.string(v) : true; }
    bool binary(Json::binary_t&) { fail(messages::badJson); }

    bool start_object(std::size_t size) { return open(false) ? builder_.start_object(size) : true; }
    bool start_array(std::size_t size) { return open(true) ? builder_.start_array(size) : true; }
    bool end_object() { return close() ? builder_.end_object() : true; }
    bool end_array() { return close() ? builder_.end_array() : true; }

    bool key(string_t& name) {
        if (skipped_ > 0)
            return true;
        const std::size_t depth = arrays_.size();
        if (depth == elementDepth_) {
            elementKey_ = name;
            skipNext_ = !(name == "outbounds" || name == "remarks" || name == "remark" ||
                          name == "name" || isOutboundKey(name));
        } else if (depth == elementDepth_ + 2 && elementKey_ == "outbounds" &&
                   arrays_[elementDepth_]) {
            skipNext_ = !isOutboundKey(name);
        }
        return skipNext_ ? true : builder_.key(name);
    }

    template <class Exception> bool parse_error(std::size_t, const std::string&, const Exception&) {
        fail(messages::badJson);
    }

    // Whether the container just started is left out, so its contents need not be read.
    bool skipping() const { return skipped_ > 0; }

private:
    static bool isOutboundKey(const string_t& name) {
        return name == "protocol" || name == "settings" || name == "streamSettings" ||
               name == "remarks";
    }

    // Whether the value that starts now is left out, counting top-level elements on the way.
    bool leaveOut() {
        if (arrays_.size() == 1 && arrays_.front() && ++elements_ > maxSubscriptionServers)
            return true;
        const bool skip = skipNext_;
        skipNext_ = false;
        return skip;
    }

    // Whether the scalar that starts now goes to the document.
    bool keep() {
        if (skipped_ > 0 || leaveOut())
            return false;
        if (arrays_.empty())
            elements_ = 1;
        return true;
    }

    // Whether the container that starts now goes to the document.
    bool open(bool array) {
        // Every later step walks a kept value recursively; nothing real nests this deep.
        if (++nesting_ > maxJsonDepth)
            fail(messages::badJson);
        if (skipped_ > 0 || leaveOut()) {
            ++skipped_;
            return false;
        }
        if (arrays_.empty()) {
            elements_ = array ? 0 : 1;
            elementDepth_ = array ? 2 : 1;
        }
        arrays_.push_back(array);
        return true;
    }

    // Whether the container that ends now was kept.
    bool close() {
        --nesting_;
        if (skipped_ > 0) {
            --skipped_;
            return false;
        }
        arrays_.pop_back();
        return true;
    }

    JsonBuilder builder_;
    std::vector<bool> arrays_; // whether each kept open container is an array, outermost first
    std::size_t elementDepth_ = 0;
    string_t elementKey_;
    bool skipNext_ = false;
    int skipped_ = 0; // open containers inside a value left out
    int nesting_ = 0;
    std::size_t elements_ = 0;
};

// The same document from simdjson's reading: containers left out are not walked at all.
class SubscriptionDocumentEvents final : public JsonEvents {
public:
    explicit SubscriptionDocumentEvents(SubscriptionDocument& document) : document_(document) {}

    void null() override { document_.null(); }
    void boolean(bool value) override { document_.boolean(value); }
    void integer(std::int64_t value) override { document_.number_integer(value); }
    void unsignedInteger(std::uint64_t value) override { document_.number_unsigned(value); }
    void floating(double value) override { document_.number_float(value, noText_); }
    void string(std::string value) override { document_.string(value); }
    void key(std::string name) override { document_.key(name); }
    bool startObject(std::size_t size) override {
        document_.start_object(size);
        return !document_.skipping();
    }
    bool startArray(std::size_t size) override {
        document_.start_array(size);
        return !document_.skipping();
    }
    void endObject() override { document_.end_object(); }
    void endArray() override { document_.end_array(); }

private:
    SubscriptionDocument& document_;
    const Json::string_t noText_;
};

void append(std::vector<Node>& nodes, Node node) {
    nodes.push_back(std::move(node));
    if (nodes.size() > maxSubscriptionServers)
        fail(messages::tooManyServers);
}

std::vector<Node> nodesFromXray(const Json& outbound, const Json& remarks, std::size_t& budget);

std::vector<Node> parseJson(std::string_view text, std::size_t readableAfter) {
    // simdjson reads the usual text several times faster than nlohmann's lexer. What it refuses
    // or might read differently goes to nlohmann, which decides as it always has.
    SubscriptionDocument document;
    SubscriptionDocumentEvents events(document);
    if (!readJsonEvents(text, maxJsonDepth, events, readableAfter)) {
        try {
            Json::sax_parse(text, &document);
        } catch (const Json::exception&) {
            fail(messages::badJson);
        }
    }
    Json root = document.take();
    if (document.elements() > maxSubscriptionServers)
        fail(messages::tooManyServers);
    if (!root.is_array()) {
        Json wrapped = Json::array();
        wrapped.push_back(std::move(root));
        root = std::move(wrapped);
    }

    std::vector<Node> nodes;
    std::size_t budget = maxCopiedStreamSettings;
    for (const auto& element : root) {
        if (element.is_string() && element.get_ref<const std::string&>().starts_with("vless://")) {
            append(nodes, Node::parse(element.get_ref<const std::string&>()));
            continue;
        }
        if (!element.is_object())
            fail(messages::unsupportedJson);

        const Json* remarks = member(element, "remarks");
        if (!remarks)
            remarks = member(element, "remark");
        if (!remarks)
            remarks = member(element, "name");
        static const Json none;

        const auto outbounds = element.find("outbounds");
        const bool list = outbounds != element.end() && outbounds->is_array();
        bool foundVless = false;
        const auto take = [&](const Json& outbound) {
            if (!outbound.is_object())
                return;
            const auto protocol = outbound.find("protocol");
            if (protocol == outbound.end() || *protocol != "vless")
                return;
            foundVless = true;
            for (auto& node : nodesFromXray(outbound, remarks ? *remarks : none, budget))
                append(nodes, std::move(node));
        };
        if (list) {
            for (const auto& outbound : *outbounds)
                take(outbound);
        } else {
            take(element);
        }
        if (!foundVless)
            fail(messages::noVlessInJson);
    }
    return nodes;
}

std::vector<Node> parseLinks(std::string_view text) {
    std::vector<Node> nodes;
    // Lines end at "\r" or "\n". Each is looked for with memchr and its position kept until
    // passed, so a text with only one kind is not scanned again for the other at every line.
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const auto next = [end](const char* from, char c) {
        const auto* found =
            static_cast<const char*>(std::memchr(from, c, static_cast<std::size_t>(end - from)));
        return found ? found : end;
    };
    const char* nextCr = next(begin, '\r');
    const char* nextLf = next(begin, '\n');
    const char* start = begin;
    while (start < end) {
        if (nextCr < start)
            nextCr = next(start, '\r');
        if (nextLf < start)
            nextLf = next(start, '\n');
        const char* stop = std::min(nextCr, nextLf);
        const auto line =
            trimWhitespace(std::string_view(start, static_cast<std::size_t>(stop - start)));
        start = stop + 1;
        if (!line.empty())
            append(nodes, Node::parse(line));
    }
    return nodes;
}

} // namespace

std::vector<Node> parseSubscription(std::string_view text, std::size_t readableAfter) {
    // Bytes are never fewer than characters, so only a long text needs counting.
    if (text.size() > maxSubscriptionCharacters &&
        utf8::codePointCount(text) > maxSubscriptionCharacters)
        fail(messages::tooLarge);

    if (text.starts_with(byteOrderMark))
        text.remove_prefix(byteOrderMark.size());
    const char* const end = text.data() + text.size();
    text = trimWhitespace(text);
    // What is trimmed off the end stays readable.
    readableAfter += static_cast<std::size_t>(end - (text.data() + text.size()));

    std::string decoded;
    if (!text.starts_with("vless://") && !text.starts_with('{') && !text.starts_with('[')) {
        auto bytes = decodeBase64Subscription(text);
        if (!bytes)
            fail(messages::unknownFormat);
        decoded = std::move(*bytes);
        text = decoded;
        readableAfter = 0;
    }

    const auto start = trimLeadingWhitespace(text);
    auto nodes = start.starts_with('{') || start.starts_with('[') ? parseJson(text, readableAfter)
                                                                  : parseLinks(text);
    if (nodes.empty())
        fail(messages::noServers);
    return nodes;
}

namespace {

// Current Xray clients and server panels write the one server of a VLESS outbound flat:
// "settings": {"address", "port", "id", "encryption", "flow", "level"}. It is read as the
// "vnext" list it stands for, so it is checked, named and stored exactly as that form is.
Json vnextOfFlatSettings(const Json& settings) {
    Json server = Json::object();
    Json user = Json::object();
    for (const auto& [key, value] : settings.items()) {
        if (key == "address" || key == "port")
            server[key] = value;
        else
            user[key] = value;
    }
    server["users"] = Json::array({std::move(user)});
    return Json::array({std::move(server)});
}

std::vector<Node> nodesFromXray(const Json& outbound, const Json& remarks, std::size_t& budget) {
    if (!outbound.is_object())
        fail(messages::badJsonServer);
    const Json* settings = member(outbound, "settings");
    if (!settings || !settings->is_object())
        fail(messages::badJsonServer);
    const Json* vnext = member(*settings, "vnext");
    Json flatServer;
    if (!vnext && member(*settings, "address")) {
        flatServer = vnextOfFlatSettings(*settings);
        vnext = &flatServer;
    }
    if (!vnext || !vnext->is_array())
        fail(messages::badJsonServer);

    static const Json emptyObject = Json::object();
    const Json* stream = member(outbound, "streamSettings");
    if (!stream)
        stream = &emptyObject;
    if (!stream->is_object())
        fail(messages::badJsonServer);

    // null counts as absent, as it does everywhere else in an outbound.
    const Json* securityValue = member(*stream, "security");
    const Json* networkValue = member(*stream, "network");
    if ((securityValue && !securityValue->is_string()) ||
        (networkValue && !networkValue->is_string()))
        fail(messages::unsupportedJsonTransport);
    const std::string security = securityValue ? securityValue->get<std::string>() : "none";
    const std::string network = networkValue ? networkValue->get<std::string>() : "tcp";
    if (!isAcceptedSecurity(security) || !isAcceptedTransport(network))
        fail(messages::unsupportedJsonTransport);

    for (const char* key : {"tlsSettings", "realitySettings"}) {
        const Json* tls = member(*stream, key);
        if (!tls)
            continue;
        if (!tls->is_object())
            fail(messages::badJsonServer);
        const Json* insecure = member(*tls, "allowInsecure");
        if (insecure && ((insecure->is_boolean() && insecure->get<bool>()) ||
                         (insecure->is_string() && *insecure == "true") ||
                         (insecure->is_number() && *insecure == 1)))
            fail(messages::insecureTls);
    }

    if (security == "reality") {
        const Json* reality = member(*stream, "realitySettings");
        const auto nonEmptyText = [](const Json* value) {
            return value && value->is_string() && !value->get_ref<const std::string&>().empty();
        };
        bool complete =
            reality && reality->is_object() && nonEmptyText(member(*reality, "serverName"));
        if (complete) {
            const Json* key = member(*reality, "publicKey");
            if (!key)
                key = member(*reality, "password");
            complete = nonEmptyText(key);
        }
        if (!complete)
            fail(messages::realityJsonIncomplete);
    }

    Json normalised = Json::object();
    normalised["network"] = network;
    normalised["security"] = security;
    for (const char* key : streamSettingKeys) {
        if (const Json* value = member(*stream, key))
            normalised[key] = *value;
    }

    // Every node gets its own copy of the stream settings, so one outbound with many users could
    // turn a 2 MiB text into a gigabyte of copies (and of saved settings). The copies of a whole
    // subscription share one budget.
    const std::size_t streamSize =
        normalised.dump(-1, ' ', false, Json::error_handler_t::replace).size();

    const Json* ownRemarks = member(outbound, "remarks");
    std::vector<Node> nodes;
    for (const auto& entry : *vnext) {
        if (!entry.is_object())
            fail(messages::badJsonServer);
        const Json* address = member(entry, "address");
        const Json* port = member(entry, "port");
        const Json* users = member(entry, "users");
        if (!address || !address->is_string() || isBlank(address->get_ref<const std::string&>()) ||
            !port || !port->is_number_integer() || *port < 1 || *port > 65535 || !users ||
            !users->is_array())
            fail(messages::badJsonServer);
        const auto& host = address->get_ref<const std::string&>();

        for (const auto& user : *users) {
            if (!user.is_object())
                fail(messages::badJsonServer);
            const Json* id = member(user, "id");
            const Json* encryption = member(user, "encryption");
            const Json* flow = member(user, "flow");
            if (!id || !id->is_string() || !isUserId(id->get_ref<const std::string&>()) ||
                (encryption && !encryption->is_string()) || (flow && !flow->is_string()))
                fail(messages::badJsonServer);

            std::string name;
            if (remarks.is_string() && !isBlank(remarks.get_ref<const std::string&>()))
                name = trimWhitespace(remarks.get_ref<const std::string&>());
            else if (ownRemarks && ownRemarks->is_string())
                name = ownRemarks->get<std::string>();
            else
                name = host;

            UriParts parts;
            parts.scheme = "vless";
            parts.userInfo = id->get<std::string>();
            parts.host = host;
            parts.port = port->get<std::uint16_t>();
            parts.fragment = name;

            Json stored = Json::object();
            stored["id"] = *id;
            stored["encryption"] = encryption ? *encryption : Json("none");
            if (flow)
                stored["flow"] = *flow;
            Json server = Json::object();
            server["address"] = *address;
            server["port"] = *port;
            server["users"] = Json::array({std::move(stored)});
            Json result = Json::object();
            result["tag"] = "proxy";
            result["protocol"] = "vless";
            result["settings"] = Json::object();
            result["settings"]["vnext"] = Json::array({std::move(server)});
            result["streamSettings"] = normalised;

            if (nodes.size() == maxSubscriptionServers)
                fail(messages::tooManyServers);
            if (streamSize > budget)
                fail(messages::tooLarge);
            budget -= streamSize;
            nodes.emplace_back(composeUri(parts), std::move(name), std::move(result));
        }
    }
    if (nodes.empty())
        fail(messages::badJsonServer);
    return nodes;
}

} // namespace

std::vector<Node> nodesFromXray(const Json& outbound, const Json& remarks) {
    std::size_t budget = maxCopiedStreamSettings;
    return nodesFromXray(outbound, remarks, budget);
}

} // namespace lumivane
