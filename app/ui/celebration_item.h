#pragma once

#include <QColor>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace lumivane {

// One confetti piece: a 4 × 8 rounded rectangle around `centre`, turned by `rotation` radians.
struct ConfettiPiece {
    QPointF centre;
    double rotation = 0;
    QColor color;
};

// The burst over a card `width` wide at `progress` t (0…1): none at or outside the ends; 22
// pieces spread by the golden angle, flying out and falling as t grows.
std::vector<ConfettiPiece> confettiPieces(double width, double progress);
// How opaque the pieces are at `progress`: fading out as it grows.
double confettiOpacity(double progress);
// The check mark's scale at `progress`: it overshoots a little and settles at full size.
double celebrationIconScale(double progress);

// The confetti painted over the purchase success card; the card animates `progress`.
class Celebration : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(qreal iconScale READ iconScale NOTIFY progressChanged)

public:
    explicit Celebration(QQuickItem* parent = nullptr);

    qreal progress() const { return progress_; }
    void setProgress(qreal progress);
    qreal iconScale() const { return celebrationIconScale(progress_); }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void progressChanged();

private:
    qreal progress_ = 0;
};

} // namespace lumivane
