#pragma once

#include "ui/home_list_model.h"

#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace lumivane::test {

// The home list as a test fills it from QML: rows go through the app's own model, so delegates
// bind the same roles as in the app. A row is {kind: "card" | "server" | "noServers", rowKey,
// subscription, node, values}.
class TestListModel : public HomeListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit TestListModel(QObject* parent = nullptr);

    int count() const { return rowCount(); }

    Q_INVOKABLE void append(const QVariantMap& row);
    Q_INVOKABLE void clear();
    // The row's kind, key, subscription and node.
    Q_INVOKABLE QVariantMap get(int row) const;

Q_SIGNALS:
    void countChanged();
};

} // namespace lumivane::test
