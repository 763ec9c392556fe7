#pragma once

#include <QObject>
#include <QString>

namespace lumivane {

// A broadcast stream of incoming application links (URIs). The deep-link source of the
// platform emits into it; the home screen listens.
class LinkStream : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    void add(const QString& uri) { Q_EMIT link(uri); }

Q_SIGNALS:
    void link(const QString& uri);
};

} // namespace lumivane
