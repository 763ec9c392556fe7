#pragma once

#include "platform/group_container.h"

#include <QString>

namespace lumivane::platform {

// Application-group containers on Linux: one folder per group, named by the group, directly
// under `root` (the user's data folder by default). Each is made with mode 0700 when missing and
// used only while it is a real folder of this user with exactly that mode; its files are written
// through a new file of mode 0600 renamed over the old one.
class LinuxGroupContainer final : public GroupContainer {
public:
    explicit LinuxGroupContainer(QString root = defaultRoot());

    // The user's data folder ("~/.local/share" unless XDG_DATA_HOME says otherwise).
    static QString defaultRoot();
    // Where the container of `group` is, whether or not it exists yet.
    QString folder(const QString& group) const;

    std::optional<QByteArray> read(const QString& group, const QString& name) override;
    void write(const QString& group, const QString& name, const QByteArray& bytes) override;
    void remove(const QString& group, const QString& name) override;

private:
    // The path of `name` in the group's container, made private first when missing. Throws
    // `unavailable` when the container cannot be trusted or the name is not a plain file name.
    QString located(const QString& group, const QString& name) const;

    QString root_;
};

} // namespace lumivane::platform
