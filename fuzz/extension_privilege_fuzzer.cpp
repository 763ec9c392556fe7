#include "helper_answer.h"
#include "privilege_answer.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using lumivane::Json;
namespace network = lumivane::network;

// The host reads what a tunnel extension prints for its privilege commands: a state is one of
// three, and what the extension prints for a state it knows reads as that state.
void checkPrivilegeOutput(const QByteArray& output) {
    const QString state = lumivane::privilegeStateFromOutput(output);
    if (state != QStringLiteral("enabled") && state != QStringLiteral("required") &&
        state != QStringLiteral("unknown"))
        std::abort();
    const bool granted = lumivane::privilegeGrantedFromOutput(output);
    if (lumivane::privilegeStateFromOutput(std::nullopt) != QStringLiteral("unknown") ||
        lumivane::privilegeGrantedFromOutput(std::nullopt))
        std::abort();
    const QByteArray printed =
        QByteArray::fromStdString(Json{{"state", state.toStdString()}}.dump() + "\n");
    if (lumivane::privilegeStateFromOutput(printed) != state)
        std::abort();
    const QByteArray answered = QByteArray::fromStdString(Json{{"granted", granted}}.dump() + "\n");
    if (lumivane::privilegeGrantedFromOutput(answered) != granted)
        std::abort();
}

// An extension reads the helper's standard output line by line: every line gives an answer with
// a boolean "ok", whatever it holds; the members the tunnels read come out of any answer; and an
// answer written out as a line reads the same.
void checkHelperOutput(const std::string& output) {
    std::string pending = output;
    std::string joined;
    while (const auto line = network::takeHelperLine(pending)) {
        if (line->find('\n') != std::string::npos)
            std::abort();
        joined += *line + "\n";
        const Json answer = network::readHelperAnswer(*line);
        const auto ok = answer.find("ok");
        if (!answer.is_object() || ok == answer.end() || !ok->is_boolean() ||
            network::helperSucceeded(answer) != ok->get<bool>())
            std::abort();
        for (const char* key : {"error", "uapi"})
            network::helperText(answer, key);
        for (const char* key : {"applied", "running", "reachable"})
            network::helperFlag(answer, key);
        if (network::readHelperAnswer(answer.dump()) != answer)
            std::abort();
    }
    // Nothing is lost between the lines: what is left waits for its newline.
    if (joined + pending != output || pending.find('\n') != std::string::npos)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string output(reinterpret_cast<const char*>(data), size);
    checkPrivilegeOutput(QByteArray::fromStdString(output));
    checkHelperOutput(output);
    return 0;
}
