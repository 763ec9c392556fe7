/*
 * Fills the app's home list model from QML maps. append() copies the current rows, adds one built
 * from the map and hands the whole list to update(); clear() hands it an empty list. get() reads a
 * row back through the model's roles, and count follows row insertions and removals.
 */
#include "test_list_model.h"

namespace lumivane::test {
namespace {

// Any other name, including a missing kind, gives a card.
HomeListRow::Kind kindNamed(const QString& name) {
    if (name == QLatin1String("server"))
        return HomeListRow::Kind::Server;
    if (name == QLatin1String("noServers"))
        return HomeListRow::Kind::NoServers;
    return HomeListRow::Kind::Card;
}

} // namespace

TestListModel::TestListModel(QObject* parent) : HomeListModel(parent) {
    connect(this, &QAbstractItemModel::rowsInserted, this, &TestListModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &TestListModel::countChanged);
}

void TestListModel::append(const QVariantMap& row) {
    std::vector<HomeListRow> next = rows();
    // A map without "node" gives -1, and one without "subscription" gives 0.
    next.push_back({kindNamed(row.value(QStringLiteral("kind")).toString()),
                    row.value(QStringLiteral("subscription")).toInt(),
                    row.value(QStringLiteral("node"), -1).toInt(),
                    row.value(QStringLiteral("rowKey")).toString(),
                    row.value(QStringLiteral("values")).toMap()});
    update(std::move(next));
}

void TestListModel::clear() {
    update({});
}

QVariantMap TestListModel::get(int row) const {
    const QModelIndex at = index(row);
    return {{QStringLiteral("kind"), data(at, KindRole)},
            {QStringLiteral("rowKey"), data(at, KeyRole)},
            {QStringLiteral("subscription"), data(at, SubscriptionRole)},
            {QStringLiteral("node"), data(at, NodeRole)}};
}

} // namespace lumivane::test
