/*
 * Computes and paints a brief confetti burst driven by a progress value from 0 to 1. The free
 * functions turn progress into piece positions, a fading opacity and an icon scale. Celebration
 * stores the progress, repaints on each change, and draws every piece as a small rotated rounded
 * rectangle.
 */
#include "ui/celebration_item.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace lumivane {
namespace {

constexpr int confettiCount = 22;
// The golden angle: successive pieces never line up.
constexpr double confettiSpread = 2.39996;
const QRgb confettiColours[] = {0x5CE6C1, 0xFFD58C, 0x8DBFFF};

} // namespace

std::vector<ConfettiPiece> confettiPieces(double width, double progress) {
    std::vector<ConfettiPiece> pieces;
    // Outside the open interval, such as before the start or after the end, no pieces are made, so
    // nothing is painted; NaN fails this test too.
    if (!(progress > 0 && progress < 1))
        return pieces;
    const double t = progress;
    pieces.reserve(confettiCount);
    for (int i = 0; i < confettiCount; ++i) {
        const double a = i * confettiSpread;
        ConfettiPiece piece;
        // Pieces fan out to 0.55 of the width on either side of the centre and fall by 115·t². For
        // example, piece 0 at t = 0.5 lands at x = 0.775·width, y = 25 + 28.75 = 53.75.
        piece.centre = QPointF(std::cos(a) * width * 0.55 * t + width / 2,
                               std::sin(a) * 65 * t + 25 + 115 * t * t);
        piece.rotation = a + 3 * t;
        piece.color = QColor::fromRgb(confettiColours[i % 3]);
        pieces.push_back(piece);
    }
    return pieces;
}

double confettiOpacity(double progress) {
    return std::clamp(1 - progress, 0.0, 1.0);
}

double celebrationIconScale(double progress) {
    // easeOutBack with the usual overshoot.
    constexpr double c1 = 1.70158;
    constexpr double c3 = c1 + 1;
    const double x = progress - 1;
    const double eased = 1 + c3 * x * x * x + c1 * x * x;
    // eased runs from 0 at progress 0 to 1 at progress 1, overshooting past 1 just before the end,
    // so the scale grows from 0.85 to 1.0 with a small bounce.
    return 0.85 + 0.15 * eased;
}

Celebration::Celebration(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void Celebration::setProgress(qreal progress) {
    if (progress == progress_)
        return;
    progress_ = progress;
    Q_EMIT progressChanged();
    update();
}

void Celebration::paint(QPainter* painter) {
    const auto pieces = confettiPieces(width(), progress_);
    if (pieces.empty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setOpacity(confettiOpacity(progress_));
    for (const auto& piece : pieces) {
        painter->save();
        painter->translate(piece.centre);
        // The rotation is in radians, while QPainter::rotate takes degrees.
        painter->rotate(piece.rotation * 180.0 / M_PI);
        painter->setBrush(piece.color);
        painter->drawRoundedRect(QRectF(-2, -4, 4, 8), 1, 1);
        painter->restore();
    }
}

} // namespace lumivane
