/*
 * Reads pictures through PictureFile::read from two places: icons in the Qt resources, checked
 * against the size the table gives, and files written to a temporary directory. A file that is
 * missing or can't be decoded is expected back as a null pixmap.
 */
#include <window/PictureFile.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

namespace {

struct ShippedPicture {
    const char* path;
    int size;
};

class PictureFileShipped : public testing::TestWithParam<ShippedPicture> {};

TEST_P(PictureFileShipped, ReadsAtItsSize)
{
    // A null pixmap has size 0 by 0, so the size check also catches a missing resource.
    const QPixmap picture = PictureFile::read(QString::fromLatin1(GetParam().path));
    EXPECT_EQ(picture.size(), QSize(GetParam().size, GetParam().size));
}

INSTANTIATE_TEST_SUITE_P(Icons, PictureFileShipped,
                         testing::Values(ShippedPicture{":/icons/voltrun-16.xpm", 16},
                                         ShippedPicture{":/icons/voltrun-32.xpm", 32},
                                         ShippedPicture{":/icons/voltrun-48.xpm", 48},
                                         ShippedPicture{":/icons/window-16.xpm", 16},
                                         ShippedPicture{":/icons/window-32.xpm", 32}));

// The suffix decides: a picture under another format's name is not guessed.
TEST(PictureFile, ReadsByTheSuffixAlone)
{
    QTemporaryDir dir;
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir.filePath(QStringLiteral("red.png"))));
    // The "PNG" argument overrides the suffix, so this file holds PNG data under an .xpm name.
    ASSERT_TRUE(image.save(dir.filePath(QStringLiteral("red.xpm")), "PNG"));

    EXPECT_EQ(PictureFile::read(dir.filePath(QStringLiteral("red.png"))).size(), QSize(4, 3));
    EXPECT_TRUE(PictureFile::read(dir.filePath(QStringLiteral("red.xpm"))).isNull());
    EXPECT_TRUE(PictureFile::read(dir.filePath(QStringLiteral("none.png"))).isNull());
}

}
