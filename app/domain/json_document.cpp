#include "json_document.h"

#include "common/json_reader.h"
#include "json_events.h"
#include "subscription_parser.h"

#include <optional>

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

// The same events, the top-level array's elements built one at a time: a builder of their own
// for each, so every element is built just as it would be within the whole document.
class ElementEvents final : public JsonEvents {
public:
    explicit ElementEvents(const std::function<void(Json)>& element) : element_(element) {}

    // Whether the top level was an array; nothing is handed over otherwise.
    bool list() const { return list_; }

    void null() override {
        scalar([](JsonBuilder& b) { b.null(); });
    }
    void boolean(bool value) override {
        scalar([value](JsonBuilder& b) { b.boolean(value); });
    }
    void integer(std::int64_t value) override {
        scalar([value](JsonBuilder& b) { b.number_integer(value); });
    }
    void unsignedInteger(std::uint64_t value) override {
        scalar([value](JsonBuilder& b) { b.number_unsigned(value); });
    }
    void floating(double value) override {
        scalar([this, value](JsonBuilder& b) { b.number_float(value, noText_); });
    }
    void string(std::string value) override {
        scalar([&value](JsonBuilder& b) { b.string(value); });
    }
    void key(std::string name) override {
        if (builder_)
            builder_->key(name);
    }
    bool startObject(std::size_t size) override { return open() && builder_->start_object(size); }
    bool startArray(std::size_t size) override {
        if (depth_ == 0 && !list_) {
            list_ = true;
            depth_ = 1;
            return true;
        }
        return open() && builder_->start_array(size);
    }
    void endObject() override { close(true); }
    void endArray() override { close(false); }

private:
    // A container opens: the top level when it is not the list (declined: the caller reads
    // the whole), a new element directly inside the list, or something within one.
    bool open() {
        if (depth_ == 0)
            return false;
        if (depth_ == 1)
            builder_.emplace();
        ++depth_;
        return true;
    }

    void close(bool object) {
        if (depth_ <= 1) {
            depth_ = 0; // the list's own end, or the declined top level
            return;
        }
        if (object)
            builder_->end_object();
        else
            builder_->end_array();
        if (--depth_ == 1)
            handOver();
    }

    template <typename Add> void scalar(Add add) {
        if (depth_ == 0)
            return; // a bare value at the top level
        if (depth_ == 1)
            builder_.emplace();
        add(*builder_);
        if (depth_ == 1)
            handOver();
    }

    void handOver() {
        Json value = builder_->take();
        builder_.reset();
        element_(std::move(value));
    }

    const std::function<void(Json)>& element_;
    std::optional<JsonBuilder> builder_;
    int depth_ = 0;
    bool list_ = false;
    const Json::string_t noText_;
};

} // namespace

bool readJsonArrayElements(std::string_view text, std::size_t readableAfter,
                           const std::function<void(Json)>& element) {
    // Nothing is handed over unless simdjson takes the text, which it reads whole first.
    ElementEvents events(element);
    return readJsonEvents(text, maxJsonDepth, events, readableAfter) && events.list();
}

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
