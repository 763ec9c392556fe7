#include "json_document.h"

#include "common/json_reader.h"
#include "json_events.h"
#include "subscription_parser.h"

namespace lumivane {
namespace {

// simdjson's events fed to the builder nlohmann's parser feeds, so both readings build the same.
class BuilderEvents final : public JsonEvents {
public:
    explicit BuilderEvents(JsonBuilder& builder) : builder_(builder) {}

    void null() override { builder_.null(); }
    void boolean(bool value) override { builder_.boolean(value); }
    void integer(std::int64_t value) override { builder_.number_integer(value); }
    void unsignedInteger(std::uint64_t value) override { builder_.number_unsigned(value); }
    void floating(double value) override { builder_.number_float(value, noText_); }
    void string(std::string value) override { builder_.string(value); }
    void key(std::string name) override { builder_.key(name); }
    bool startObject(std::size_t size) override { return builder_.start_object(size); }
    bool startArray(std::size_t size) override { return builder_.start_array(size); }
    void endObject() override { builder_.end_object(); }
    void endArray() override { builder_.end_array(); }

private:
    JsonBuilder& builder_;
    const Json::string_t noText_;
};

} // namespace

Json readJsonDocument(std::string_view text, std::size_t readableAfter) {
    JsonBuilder builder;
    BuilderEvents events(builder);
    // The subscription parser's depth, so both use the one kept parser as it is; a deeper text
    // is read by nlohmann.
    if (readJsonEvents(text, maxJsonDepth, events, readableAfter))
        return builder.take();
    return readJson(text);
}

} // namespace lumivane
