/*
 * Exposes the flat list of subscription cards, server rows and "no servers" rows to QML. Each row
 * value is its own role: four roles read fields of the row directly, and the rest are looked up in
 * the row's values map through the valueRoles table. update takes the freshly built rows, keeps
 * the runs of equal keys at both ends, and replaces only the middle. It emits dataChanged for kept
 * rows whose values changed, so delegates and the scroll position survive a rebuild.
 */
#include "ui/home_list_model.h"

#include <array>

namespace lumivane {
namespace {

// Each value role with its name in QML and the key it is read from in a row's values. The row's
// "enabled" is "serverEnabled" in QML, where every item already has an `enabled` of its own.
struct ValueRole {
    HomeListModel::Role role;
    const char* name;
    const char* key;
};

constexpr std::array valueRoles{
    ValueRole{HomeListModel::NameRole, "name", "name"},
    ValueRole{HomeListModel::SelectedRole, "selected", "selected"},
    ValueRole{HomeListModel::LastRole, "last", "last"},
    ValueRole{HomeListModel::ExpandedRole, "expanded", "expanded"},
    ValueRole{HomeListModel::ExpandKeyRole, "expandKey", "expandKey"},
    ValueRole{HomeListModel::ExpandTooltipRole, "expandTooltip", "expandTooltip"},
    ValueRole{HomeListModel::MeasureKeyRole, "measureKey", "measureKey"},
    ValueRole{HomeListModel::MeasureTooltipRole, "measureTooltip", "measureTooltip"},
    ValueRole{HomeListModel::MeasuringRole, "measuring", "measuring"},
    ValueRole{HomeListModel::MeasureEnabledRole, "measureEnabled", "measureEnabled"},
    ValueRole{HomeListModel::RefreshVisibleRole, "refreshVisible", "refreshVisible"},
    ValueRole{HomeListModel::RefreshEnabledRole, "refreshEnabled", "refreshEnabled"},
    ValueRole{HomeListModel::RefreshTooltipRole, "refreshTooltip", "refreshTooltip"},
    ValueRole{HomeListModel::CloseTooltipRole, "closeTooltip", "closeTooltip"},
    ValueRole{HomeListModel::CloseEnabledRole, "closeEnabled", "closeEnabled"},
    ValueRole{HomeListModel::FiguresRole, "figures", "figures"},
    ValueRole{HomeListModel::ProgressRole, "progress", "progress"},
    ValueRole{HomeListModel::InfoLineRole, "infoLine", "infoLine"},
    ValueRole{HomeListModel::InfoWarnsRole, "infoWarns", "infoWarns"},
    ValueRole{HomeListModel::AccessEndedLineRole, "accessEndedLine", "accessEndedLine"},
    ValueRole{HomeListModel::ChosenRole, "chosen", "chosen"},
    ValueRole{HomeListModel::ServerEnabledRole, "serverEnabled", "enabled"},
    ValueRole{HomeListModel::LatencyTextRole, "latencyText", "latencyText"},
    ValueRole{HomeListModel::LatencyTooltipRole, "latencyTooltip", "latencyTooltip"},
    ValueRole{HomeListModel::TextRole, "text", "text"},
};
// The role enum runs contiguously from NameRole to TextRole, 25 roles, so the table must have 25
// entries. Only the count is checked: a role listed twice while another is missing would still
// pass.
static_assert(valueRoles.size() == HomeListModel::TextRole - HomeListModel::NameRole + 1,
              "every value role is read from a key");

} // namespace

HomeListModel::HomeListModel(QObject* parent) : QAbstractListModel(parent) {}

int HomeListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant HomeListModel::data(const QModelIndex& index, int role) const {
    // An index outside the rows gives an empty QVariant instead of reading past the vector.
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
        // Reached only for a kind not named above.
        return {};
    case KeyRole:
        return row.key;
    case SubscriptionRole:
        return row.subscription;
    case NodeRole:
        return row.node;
    default:
        break;
    }
    // This is a linear scan over the 25 entries. A key the row does not carry gives an empty
    // QVariant, so a server row asked for "figures" yields none.
    for (const ValueRole& value : valueRoles) {
        if (value.role == role)
            return row.values.value(QLatin1String(value.key));
    }
    return {};
}

QHash<int, QByteArray> HomeListModel::roleNames() const {
    // The key is named "rowKey" in QML, beside the roles listed in the table.
    QHash<int, QByteArray> names{{KindRole, "kind"},
                                 {KeyRole, "rowKey"},
                                 {SubscriptionRole, "subscription"},
                                 {NodeRole, "node"}};
    for (const ValueRole& value : valueRoles)
        names.insert(value.role, value.name);
    return names;
}

void HomeListModel::update(std::vector<HomeListRow> rows) {
    // Rows with the same keys at the start and at the end stay; only the middle is replaced.
    // Expanding or collapsing a card therefore inserts or removes just its server rows.
    const std::size_t oldSize = rows_.size();
    const std::size_t newSize = rows.size();
    // head counts equal keys from the start. For old keys [card-a, card-b] and new keys [card-a,
    // server-a-0, server-a-1, card-b], head is 1 and tail is 1.
    std::size_t head = 0;
    while (head < oldSize && head < newSize && rows_[head].key == rows[head].key)
        ++head;
    std::size_t tail = 0;
    // tail is bounded by what is left after head on both sides, so the prefix and suffix never
    // overlap. For old [A, A] and new [A], head is 1 and tail is 0, so old row 1 is removed.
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
            // Consecutive differing rows are copied and reported as one range, then scanning
            // resumes after it.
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
    // In the expanding example, oldMiddle is 0 and newMiddle is 2, so rows 1 and 2 are only
    // inserted. Removal runs before insertion so both use the same head position.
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
    // After the splice rows_ has newSize rows lined up with the new vector, so the suffix is
    // compared at offset 0. card-b at index 3 is checked against new row 3.
    changedRange(head + newMiddle, newSize, 0);
}

} // namespace lumivane
