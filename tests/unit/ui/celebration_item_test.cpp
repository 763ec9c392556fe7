/*
 * Checks the pure functions behind the celebration animation at chosen points. confettiPieces lays
 * out coloured pieces for a given width and progress, confettiOpacity fades them, and
 * celebrationIconScale eases the mark to its full size. Progress runs strictly between 0 and 1;
 * outside that range there is no confetti.
 */
#include "ui/celebration_item.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumivane {
namespace {

TEST(Confetti, NoneOutsideTheAnimation) {
    // Both ends are excluded, so no confetti is drawn at progress 0 or at progress 1.
    for (const double t : {-0.5, 0.0, 1.0, 1.2})
        EXPECT_TRUE(confettiPieces(300, t).empty()) << t;
}

TEST(Confetti, PiecesFlyOutFromTheTopCentre) {
    // At progress 0.5 and width 300 there are 22 pieces.
    const auto pieces = confettiPieces(300, 0.5);
    ASSERT_EQ(pieces.size(), 22u);
    // The first piece goes straight right: angle 0.
    EXPECT_DOUBLE_EQ(pieces[0].centre.x(), 300 * 0.55 * 0.5 + 150);
    // y adds sin(angle) × 65 × t to a base of 25 + 115 × 0.25 at this t. With angle 0 the sine
    // term is zero.
    EXPECT_DOUBLE_EQ(pieces[0].centre.y(), 25 + 115 * 0.25);
    // The rotation is the piece's angle plus 1.5 at this t.
    EXPECT_DOUBLE_EQ(pieces[0].rotation, 1.5);
    // The eighth: seven golden angles on.
    const double a = 7 * 2.39996;
    // A tolerance is used instead of exact equality because these values come through
    // trigonometry.
    EXPECT_NEAR(pieces[7].centre.x(), std::cos(a) * 300 * 0.55 * 0.5 + 150, 1e-9);
    EXPECT_NEAR(pieces[7].centre.y(), std::sin(a) * 65 * 0.5 + 25 + 115 * 0.25, 1e-9);
    EXPECT_NEAR(pieces[7].rotation, a + 1.5, 1e-9);
    // The three colours repeat in order, so piece i takes colour i mod 3.
    const QColor colours[] = {QColor(0x5C, 0xE6, 0xC1), QColor(0xFF, 0xD5, 0x8C),
                              QColor(0x8D, 0xBF, 0xFF)};
    for (std::size_t i = 0; i < pieces.size(); ++i)
        EXPECT_EQ(pieces[i].color, colours[i % 3]) << i;
}

TEST(Confetti, FadesAndTheMarkSettlesAtFullSize) {
    // These three points fit 1 − t clamped to the range 0 to 1: 0.25 gives 0.75, and progress past
    // either end gives 0 or 1.
    EXPECT_DOUBLE_EQ(confettiOpacity(0.25), 0.75);
    EXPECT_DOUBLE_EQ(confettiOpacity(1.5), 0.0);
    EXPECT_DOUBLE_EQ(confettiOpacity(-1), 1.0);
    // The mark starts at 85 % of its size and ends at exactly 100 %.
    EXPECT_DOUBLE_EQ(celebrationIconScale(0), 0.85);
    EXPECT_DOUBLE_EQ(celebrationIconScale(1), 1.0);
    EXPECT_GT(celebrationIconScale(0.8), 1.0) << "easeOutBack overshoots before it settles";
}

} // namespace
} // namespace lumivane
