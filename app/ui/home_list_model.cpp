#include "ui/home_list_model.h"

namespace lumivane {

HomeListModel::HomeListModel(QObject* parent) : QAbstractListModel(parent) {}

int HomeListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant HomeListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const HomeListRow& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case KindRole:
        switch (row.kind) {
        case HomeListRow::Kind::Card:
            return QStringLiteral("card");
        case HomeListRow::Kind::Server:
            return QStringLiteral("server");
        case HomeListRow::Kind::NoServers:
            return QStringLiteral("noServers");
        }
        return {};
    case KeyRole:
        return row.key;
    case SubscriptionRole:
        return row.subscription;
    case NodeRole:
        return row.node;
    case ValuesRole:
        return row.values;
    default:
        return {};
    }
}

QHash<int, QByteArray> HomeListModel::roleNames() const {
    return {{KindRole, "kind"},
            {KeyRole, "rowKey"},
            {SubscriptionRole, "subscription"},
            {NodeRole, "node"},
            {ValuesRole, "values"}};
}

void HomeListModel::update(std::vector<HomeListRow> rows) {
    // Rows with the same keys at the start and at the end stay; only the middle is replaced.
    // Expanding or collapsing a card therefore inserts or removes just its server rows.
    const std::size_t oldSize = rows_.size();
    const std::size_t newSize = rows.size();
    std::size_t head = 0;
    while (head < oldSize && head < newSize && rows_[head].key == rows[head].key)
        ++head;
    std::size_t tail = 0;
    while (tail < oldSize - head && tail < newSize - head &&
           rows_[oldSize - 1 - tail].key == rows[newSize - 1 - tail].key)
        ++tail;

    const auto changedRange = [&](std::size_t from, std::size_t to, std::size_t offset) {
        // Emits one dataChanged per run of rows whose values differ.
        std::size_t i = from;
        while (i < to) {
            if (rows_[i] == rows[i + offset]) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < to && !(rows_[j] == rows[j + offset])) {
                rows_[j] = rows[j + offset];
                ++j;
            }
            Q_EMIT dataChanged(index(static_cast<int>(i)), index(static_cast<int>(j - 1)));
            i = j;
        }
    };

    // The unchanged-key prefix and suffix: values may still differ.
    changedRange(0, head, 0);
    const std::size_t oldMiddle = oldSize - head - tail;
    const std::size_t newMiddle = newSize - head - tail;
    if (oldMiddle > 0) {
        beginRemoveRows({}, static_cast<int>(head), static_cast<int>(head + oldMiddle - 1));
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(head),
                    rows_.begin() + static_cast<std::ptrdiff_t>(head + oldMiddle));
        endRemoveRows();
    }
    if (newMiddle > 0) {
        beginInsertRows({}, static_cast<int>(head), static_cast<int>(head + newMiddle - 1));
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(head),
                     rows.begin() + static_cast<std::ptrdiff_t>(head),
                     rows.begin() + static_cast<std::ptrdiff_t>(head + newMiddle));
        endInsertRows();
    }
    changedRange(head + newMiddle, newSize, 0);
}

} // namespace lumivane
