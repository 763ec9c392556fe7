/*
 * Keeps the subscription list and the server selection in memory and in the secure store. restore
 * reads the list (on a worker thread when it is long, element by element) and then the selection,
 * mapping each remembered server onto the current nodes with refreshedNodeIndex. persist snapshots
 * both as JSON texts and writes them through a serial chain. The mutators change the list or the
 * two indices and call announce, which signals only while the home is mounted. The indices may be
 * out of range; readers clamp them. A list that could not be read at start sets savedListHeld_,
 * which blocks every later persist.
 */
#include "state/subscription_library.h"

#include "common/log.h"
#include "common/worker_thread.h"
#include "domain/json_document.h"
#include "domain/json_events.h"
#include "domain/refreshed_node_index.h"
#include "domain/saved_form.h"
#include "services/store_keys.h"

#include <QPointer>
#include <QStringEncoder>

#include <algorithm>

namespace lumivane {
namespace {

// The notice replace sets when the remembered server is missing from the fresh list.
constexpr const char* serverGone = "Выбранный сервер отсутствует в обновлённой подписке. "
                                   "Выберите сервер для следующего подключения.";
// The error line persist sets instead of writing while the saved list is held.
constexpr const char* listNotSaved = "Не удалось прочитать сохранённые настройки. Изменения "
                                     "списка подписок не сохранятся до перезапуска.";

// A saved text as UTF-8 for the JSON reader. A saved list runs to megabytes: it is encoded once,
// into a buffer with room behind the text for the reader, instead of being copied twice more on
// the way.
class SavedText {
public:
    explicit SavedText(const QString& text) {
        QStringEncoder toUtf8(QStringEncoder::Utf8);
        // requiredSpace is an upper bound for the UTF-8 size. The extra jsonReadingRoom bytes are
        // left behind the text for the reader.
        bytes_ = QByteArray(toUtf8.requiredSpace(text.size()) + qsizetype{jsonReadingRoom},
                            Qt::Uninitialized);
        // appendToBuffer returns the end of what it wrote, so size_ is the real length and the
        // rest of the buffer is room.
        size_ = static_cast<std::size_t>(toUtf8.appendToBuffer(bytes_.data(), text) -
                                         bytes_.constData());
    }
    std::string_view text() const { return {bytes_.constData(), size_}; }
    // At least jsonReadingRoom, plus whatever the upper bound overestimated.
    std::size_t room() const { return static_cast<std::size_t>(bytes_.size()) - size_; }

private:
    QByteArray bytes_;
    std::size_t size_ = 0;
};

Json parseSaved(const SavedText& saved) {
    try {
        // JSON parse errors become the saved-form error, so callers handle a single format
        // failure.
        return readJsonDocument(saved.text(), saved.room());
    } catch (const Json::exception&) {
        throw savedFormError();
    }
}

Json parseSaved(const QString& text) {
    return parseSaved(SavedText(text));
}

// The saved list; throws FormatError when any of it does not read. Each subscription is made
// from its own element as soon as that is read, so the list's thousands of servers never stand
// in memory twice over as a document and as subscriptions.
std::vector<Subscription> restoredSubscriptions(const QString& text) {
    const SavedText saved(text);
    std::vector<Subscription> restored;
    // A true result means the elements were streamed in and restored is the answer; otherwise the
    // whole text is parsed, and anything but an array is a format error.
    if (readJsonArrayElements(saved.text(), saved.room(), [&restored](Json element) {
            restored.push_back(Subscription::fromJson(element));
        }))
        return restored;
    const Json list = parseSaved(saved);
    if (!list.is_array())
        throw savedFormError();
    restored.reserve(list.size());
    for (const auto& element : list)
        restored.push_back(Subscription::fromJson(element));
    return restored;
}

QCoro::Task<void> writeSettings(platform::SecureStore& storage, QString subscriptions,
                                QString selection) {
    // If the list write throws, the selection is not written.
    co_await storage.write(store_keys::subscriptions, subscriptions);
    co_await storage.write(store_keys::serverSelection, selection);
}

// A saved list this long takes milliseconds to read (a few hundred servers): it is read on a
// worker thread, so the window loads meanwhile. A shorter one is read here at once.
constexpr qsizetype workerReadChars = 64 * 1024;

Completer<std::vector<Subscription>> readSubscriptions(const QString& saved) {
    // 64 * 1024 = 65536 characters or more go to the worker thread; the lambda holds its own copy
    // of the text.
    if (saved.size() >= workerReadChars)
        return onWorkerThread([saved] { return restoredSubscriptions(saved); });
    Completer<std::vector<Subscription>> read;
    try {
        // A short list is parsed right away but handed over through the same Completer, so restore
        // awaits both cases alike and a parse error arrives as a failure instead of escaping this
        // call.
        read.complete(restoredSubscriptions(saved));
    } catch (...) {
        read.fail(std::current_exception());
    }
    return read;
}

int clampedIndex(int index, std::size_t size) {
    // Callers pass size ≥ 1. For example, index 7 with size 3 gives 2, and -1 gives 0.
    return std::clamp(index, 0, static_cast<int>(size) - 1);
}

} // namespace

SubscriptionLibrary::SubscriptionLibrary(platform::SecureStore& storage, HomeMessages& messages,
                                         const HomeLife& life, QObject* parent)
    : QObject(parent), storage_(storage), messages_(messages), life_(life) {}

const Subscription* SubscriptionLibrary::current() const {
    if (subscriptions_.empty())
        return nullptr;
    // Clamping lets a stale selectedSubscription_, left after a removal, still name a
    // subscription.
    return &subscriptions_[static_cast<std::size_t>(
        clampedIndex(selectedSubscription_, subscriptions_.size()))];
}

const Node* SubscriptionLibrary::selectedNodeOf(const Subscription& subscription) const {
    const auto& nodes = subscription.nodes();
    if (nodes.empty())
        return nullptr;
    return &nodes[static_cast<std::size_t>(clampedIndex(selectedNode_, nodes.size()))];
}

std::optional<std::size_t> SubscriptionLibrary::indexWithUrl(const std::string& url) const {
    // The first match by link only; indexOfSaved needs the id as well.
    const auto it = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                                 [&](const Subscription& s) { return s.url() == url; });
    if (it == subscriptions_.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - subscriptions_.begin());
}

std::optional<std::size_t> SubscriptionLibrary::indexOfSaved(const std::string& id,
                                                             const std::string& url) const {
    const auto it =
        std::find_if(subscriptions_.begin(), subscriptions_.end(),
                     [&](const Subscription& s) { return s.id() == id && s.url() == url; });
    if (it == subscriptions_.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - subscriptions_.begin());
}

std::optional<std::size_t> SubscriptionLibrary::accountIndex() const {
    const auto it = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                                 [](const Subscription& s) { return s.lumivane(); });
    if (it == subscriptions_.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - subscriptions_.begin());
}

const Subscription* SubscriptionLibrary::accountSubscription() const {
    const auto index = accountIndex();
    return index ? &subscriptions_[*index] : nullptr;
}

bool SubscriptionLibrary::expanded(int index) const {
    if (index < 0 || index >= static_cast<int>(subscriptions_.size()))
        return false;
    const std::string& id = subscriptions_[static_cast<std::size_t>(index)].id();
    // A stored open or closed state wins. Otherwise the card is open when its index equals the
    // raw, unclamped selectedSubscription_.
    if (const bool* stored = expanded_.find(id))
        return *stored;
    return index == selectedSubscription_;
}

void SubscriptionLibrary::toggleExpanded(int index) {
    if (index < 0 || index >= static_cast<int>(subscriptions_.size()))
        return;
    // Toggles from the effective state, so the first toggle of the selected card stores false.
    const bool open = expanded(index);
    expanded_.put(subscriptions_[static_cast<std::size_t>(index)].id(), !open);
    announce();
}

QCoro::Task<bool> SubscriptionLibrary::restore() {
    QPointer<SubscriptionLibrary> self(this);
    bool readable = true;
    try {
        const auto saved = co_await storage_.read(store_keys::subscriptions);
        if (!self)
            co_return false;
        // No saved text leaves the list as it is.
        if (saved) {
            const auto reading = readSubscriptions(*saved);
            // Failures from the worker are rethrown here and land in the catch below.
            auto restored = co_await reading.take();
            if (!self)
                co_return false;
            subscriptions_ = std::move(restored);
        }
    } catch (...) {
        logSwallowed(logStore(), "reading the saved subscription list", std::current_exception());
        // The stored list may be whole behind a locked keyring or one damaged element: this
        // run must not write over it.
        readable = false;
        if (self)
            savedListHeld_ = true;
    }
    // When the home is unmounted, the selection is not read and false is returned, even if the
    // list was read.
    if (!self || !life_.mounted)
        co_return false;

    try {
        const auto saved = co_await storage_.read(store_keys::serverSelection);
        if (!self)
            co_return false;
        if (saved)
            restoreSelection(parseSaved(*saved));
    } catch (...) {
        logSwallowed(logStore(), "reading the saved server choice", std::current_exception());
        readable = false;
    }
    if (self)
        announce();
    co_return readable;
}

void SubscriptionLibrary::restoreSelection(const Json& selection) {
    if (!selection.is_object())
        throw savedFormError();
    // A missing or null "nodes" is accepted; any other non-object is a format error.
    if (const auto nodes = selection.find("nodes"); nodes != selection.end() && !nodes->is_null()) {
        if (!nodes->is_object())
            throw savedFormError();
        for (const auto& [id, node] : nodes->items())
            selections_.put(id, Node::fromJson(node));
    }
    // A subscriptionId that is not a string (persist writes null for an empty list) keeps
    // selectedSubscription_ at its value.
    if (const auto id = selection.find("subscriptionId");
        id != selection.end() && id->is_string()) {
        const auto wanted = id->get<std::string>();
        const auto it = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                                     [&](const Subscription& s) { return s.id() == wanted; });
        if (it != subscriptions_.end())
            selectedSubscription_ = static_cast<int>(it - subscriptions_.begin());
    }
    const Subscription* chosen = current();
    if (!chosen || chosen->nodes().empty())
        return;
    const Node* saved = selections_.find(chosen->id());
    if (!saved)
        return;
    // A remembered server missing from the nodes gives -1, which the clamp turns into 0.
    selectedNode_ =
        clampedIndex(refreshedNodeIndex(*saved, chosen->nodes()), chosen->nodes().size());
}

QCoro::Task<void> SubscriptionLibrary::persist() {
    if (savedListHeld_) {
        // The stored list could not be read at start; writing this run's list (and the
        // selection, which names its subscriptions) would replace it for good.
        messages_.setError(listNotSaved);
        co_return;
    }
    // The current server is remembered before pruning, so this save carries it.
    if (const Subscription* chosen = current()) {
        if (const Node* node = selectedNodeOf(*chosen))
            selections_.put(chosen->id(), *node);
    }
    // Drops the remembered servers of subscriptions no longer on the list.
    selections_.removeIf([this](const std::string& id) {
        return std::none_of(subscriptions_.begin(), subscriptions_.end(),
                            [&](const Subscription& s) { return s.id() == id; });
    });

    // Both texts are taken now, so a later change cannot mix into this save.
    Json list = Json::array();
    for (const auto& subscription : subscriptions_)
        list.push_back(subscription.toJson());
    Json nodes = Json::object();
    for (const auto& [id, node] : selections_)
        nodes[id] = node.toJson();
    const Subscription* chosen = current();
    const Json selection{{"subscriptionId", chosen ? Json(chosen->id()) : Json(nullptr)},
                         {"nodes", std::move(nodes)}};
    // Both texts exist before the first await, so the pair written matches this moment even if the
    // list changes meanwhile.
    const QString subscriptionsText = QString::fromStdString(list.dump());
    const QString selectionText = QString::fromStdString(selection.dump());

    // The write is started in a statement of its own: GCC 12 destroys temporaries of a
    // co_await expression too early when they hold captured values.
    platform::SecureStore* storage = &storage_;
    // The lambda holds the storage pointer and copies of the texts; the chain starts each write
    // after the earlier ones.
    auto save = persistChain_.run([storage, subscriptionsText, selectionText] {
        return writeSettings(*storage, subscriptionsText, selectionText);
    });
    co_await std::move(save);
}

void SubscriptionLibrary::select(int subscriptionIndex, int nodeIndex) {
    selectedSubscription_ = subscriptionIndex;
    selectedNode_ = nodeIndex;
    announce();
}

void SubscriptionLibrary::selectAgain(std::size_t index) {
    // The index is not checked; callers pass a valid one, such as one from indexWithUrl.
    const Subscription& existing = subscriptions_[index];
    // Choosing the subscription already selected keeps its current server.
    if (current() == &existing)
        return;
    selectedSubscription_ = static_cast<int>(index);
    // The first server is the fallback when nothing is remembered or the list has no nodes.
    selectedNode_ = 0;
    const Node* remembered = selections_.find(existing.id());
    if (remembered && !existing.nodes().empty())
        selectedNode_ = clampedIndex(refreshedNodeIndex(*remembered, existing.nodes()),
                                     existing.nodes().size());
    announce();
}

void SubscriptionLibrary::append(Subscription subscription, bool choose) {
    subscriptions_.push_back(std::move(subscription));
    if (choose) {
        // The new subscription is the last one, and its first server is chosen.
        selectedSubscription_ = static_cast<int>(subscriptions_.size()) - 1;
        selectedNode_ = 0;
    }
    announce();
}

void SubscriptionLibrary::replace(int index, Subscription fresh, bool keepRunningServer) {
    if (index < 0 || index >= static_cast<int>(subscriptions_.size()))
        return;
    const auto slot = static_cast<std::size_t>(index);
    const Subscription& old = subscriptions_[slot];
    // Compared by address, with current()'s clamping, so a stale index still counts as current.
    const bool isCurrent = current() == &old;

    std::optional<Node> remembered;
    // The current subscription uses its live server; the others use the one remembered for them.
    if (isCurrent && !old.nodes().empty())
        remembered = *selectedNodeOf(old);
    else if (const Node* saved = selections_.find(old.id()))
        remembered = *saved;

    int newIndex = 0;
    bool gone = false;
    if (remembered) {
        newIndex = refreshedNodeIndex(*remembered, fresh.nodes());
        if (newIndex == -1) {
            gone = true;
            if (isCurrent && keepRunningServer) {
                // The running connection keeps its server visible until the user picks another.
                std::vector<Node> nodes = fresh.nodes();
                // The old server goes at the end, and the selection points at it: with 5 fresh
                // nodes, newIndex becomes 5.
                nodes.push_back(*remembered);
                newIndex = static_cast<int>(nodes.size()) - 1;
                fresh = Subscription(fresh.id(), fresh.name(), fresh.url(), fresh.lumivane(),
                                     std::move(nodes), fresh.usage(), fresh.accessState(),
                                     fresh.capabilities());
            } else {
                // Not current, or not keeping the running server: the first server is chosen.
                newIndex = 0;
            }
        }
    }

    subscriptions_[slot] = std::move(fresh);
    const Subscription& stored = subscriptions_[slot];
    // Only the current subscription moves selectedNode_; for the others, only the remembered entry
    // below changes.
    if (isCurrent)
        selectedNode_ = newIndex;
    if (!stored.nodes().empty())
        selections_.put(stored.id(), stored.nodes()[static_cast<std::size_t>(
                                         clampedIndex(newIndex, stored.nodes().size()))]);
    if (gone)
        messages_.setNotice(serverGone);
    announce();
}

void SubscriptionLibrary::remove(int index) {
    if (index < 0 || index >= static_cast<int>(subscriptions_.size()))
        return;
    subscriptions_.erase(subscriptions_.begin() + index);
    // The selection resets whichever subscription was removed. The removed one's remembered server
    // stays until the next persist prunes it.
    selectedSubscription_ = 0;
    selectedNode_ = 0;
    announce();
}

void SubscriptionLibrary::removeAccount() {
    const Subscription* chosen = current();
    // The id is copied first because erasing invalidates chosen.
    const std::optional<std::string> chosenId =
        chosen ? std::optional<std::string>(chosen->id()) : std::nullopt;
    std::erase_if(subscriptions_, [](const Subscription& s) { return s.lumivane(); });
    const auto it = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                                 [&](const Subscription& s) { return s.id() == chosenId; });
    if (it != subscriptions_.end()) {
        selectedSubscription_ = static_cast<int>(it - subscriptions_.begin());
    } else {
        selectedSubscription_ = 0;
        selectedNode_ = 0;
    }
    announce();
}

void SubscriptionLibrary::announce() {
    // While the home is unmounted, changes are kept but not signalled.
    if (life_.mounted)
        Q_EMIT changed();
}

} // namespace lumivane
