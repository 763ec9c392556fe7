#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace lumivane {

// One row of the subscription list. A card is a header row followed, when expanded, by one row
// per server (or a single "no servers" row); flat rows keep a 500-server card virtualised.
struct HomeListRow {
    enum class Kind { Card, Server, NoServers };
    Kind kind = Kind::Card;
    int subscription = 0;
    int node = -1;
    QString key;
    QVariantMap values;
    bool operator==(const HomeListRow& other) const = default;
};

// The subscription cards and their server rows, rebuilt from the home state on every change.
// Unchanged rows stay in place so the list keeps its scroll position and delegates.
// Every value a row carries is a role of its own, so a delegate names each as a typed required
// property; a row gives no value for a role its kind does not carry.
class HomeListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The view model makes its list.")

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        KeyRole,
        SubscriptionRole,
        NodeRole,
        // Shared by cards and server rows.
        NameRole,
        SelectedRole,
        LastRole,
        // Card heads.
        ExpandedRole,
        ExpandKeyRole,
        ExpandTooltipRole,
        MeasureKeyRole,
        MeasureTooltipRole,
        MeasuringRole,
        MeasureEnabledRole,
        RefreshVisibleRole,
        RefreshEnabledRole,
        RefreshTooltipRole,
        CloseTooltipRole,
        CloseEnabledRole,
        FiguresRole,
        ProgressRole,
        InfoLineRole,
        InfoWarnsRole,
        AccessEndedLineRole,
        // Server rows.
        ChosenRole,
        ServerEnabledRole,
        LatencyTextRole,
        LatencyTooltipRole,
        // The line of a card without servers.
        TextRole,
    };

    explicit HomeListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void update(std::vector<HomeListRow> rows);
    const std::vector<HomeListRow>& rows() const { return rows_; }

private:
    std::vector<HomeListRow> rows_;
};

} // namespace lumivane
