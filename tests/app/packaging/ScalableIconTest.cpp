// The scalable program icon draws the picture of the pixel icons: rendered
// at their sizes it matches them but for the smoothed edges.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cstdlib>

namespace {

QImage rendered(const QString& svg, int size)
{
    QSvgRenderer renderer(svg);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

// Pixels that differ by more than half the range in a channel or in cover.
double differingShare(const QImage& a, const QImage& b)
{
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int most = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                       std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            differing += most > 128;
        }
    }
    return double(differing) / (a.width() * a.height());
}

class ScalableIcon : public testing::TestWithParam<int> {};

TEST_P(ScalableIcon, DrawsThePixelIconsPicture)
{
    const int size = GetParam();
    const QString pixels = QStringLiteral(VOLTRUN_ICON_DIR "/voltrun-%1.xpm").arg(size);
    const QImage expected = QImage(pixels).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(expected.size(), QSize(size, size)) << qPrintable(pixels);

    const QSvgRenderer renderer(QStringLiteral(VOLTRUN_SCALABLE_ICON));
    ASSERT_TRUE(renderer.isValid());
    EXPECT_EQ(renderer.viewBox(), QRect(0, 0, 48, 48));
    // Drawn right, only the edges of the clock's ring differ (about 5 %);
    // a part missing or in the wrong colour gives 20 % and more.
    EXPECT_LT(differingShare(rendered(QStringLiteral(VOLTRUN_SCALABLE_ICON), size), expected), 0.10);
}

// The 16-pixel icon is redrawn by hand for its size, not scaled.
INSTANTIATE_TEST_SUITE_P(Sizes, ScalableIcon, testing::Values(48, 32));

}
