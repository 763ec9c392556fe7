#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>
#include <string>

namespace lumivane::platform {

// A file of an application group's container could not be reached, read, written or removed.
class GroupContainerError : public std::runtime_error {
public:
    enum class Kind {
        // The group's container itself cannot be located or is not safe to use.
        unavailable,
        // The container is there, but the file operation failed.
        failed,
    };

    GroupContainerError(Kind kind, const std::string& what)
        : std::runtime_error(what), kind(kind) {}

    Kind kind;
};

// The shared container of an application group: a folder that the host and the tunnel
// extensions of the same group both see, private to the user. Files are addressed by their name
// directly inside it. Operations are synchronous and small (a receipt, a leftover file); they
// run on the caller's thread.
class GroupContainer {
public:
    virtual ~GroupContainer() = default;

    // The file's bytes; none when there is no such file. Throws when it exists but cannot be
    // read.
    virtual std::optional<QByteArray> read(const QString& group, const QString& name) = 0;
    // Replaces the file as a whole, so that a reader sees either the old bytes or the new ones;
    // the file is readable and writable by the user only, from its first byte on.
    virtual void write(const QString& group, const QString& name, const QByteArray& bytes) = 0;
    // Removes the file; a file that is not there is no failure.
    virtual void remove(const QString& group, const QString& name) = 0;
};

} // namespace lumivane::platform
