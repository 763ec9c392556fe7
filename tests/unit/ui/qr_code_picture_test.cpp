#include "ui/qr_code_item.h"
#include "ui/scanner/qr_decoder.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

const QString uri = QStringLiteral("https://lumivane.online/tv?code=ABCD-EFGH");

// The sign-in code reads back at the sizes a screen may give it, including sizes that are not
// a whole number of modules; a square too small for a pixel a module shows no code at all.
TEST(QrCodePicture, ReadsBackAtEverySizeAndStaysSquareOnWhite) {
    for (const int size : {240, 241, 333, 480, 720}) {
        SCOPED_TRACE(size);
        const QImage picture = qrCodePicture(uri, size);
        ASSERT_EQ(picture.size(), QSize(size, size));
        EXPECT_EQ(decodeQr(picture), uri);
        // The corners are the quiet zone: white.
        EXPECT_EQ(qGray(picture.pixel(0, 0)), 255);
        EXPECT_EQ(qGray(picture.pixel(size - 1, size - 1)), 255);
        // Only black and white: nothing smoothed between modules.
        for (int y = 0; y < size; y += 7)
            for (int x = 0; x < size; x += 5) {
                const int grey = qGray(picture.pixel(x, y));
                ASSERT_TRUE(grey == 0 || grey == 255) << x << "," << y;
            }
    }
    const QImage tiny = qrCodePicture(uri, 20);
    EXPECT_EQ(decodeQr(tiny), QString());
    EXPECT_TRUE(qrCodePicture(QString(), 240).isNull());
}

} // namespace
} // namespace lumivane
