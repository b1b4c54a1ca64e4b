#include "PictureFile.h"

#include <QFileInfo>
#include <QImageReader>

QPixmap PictureFile::read(const QString& path)
{
    // Guessing the format would load every image plugin to ask it; the
    // suffix names a format Qt reads itself.
    QImageReader reader(path, QFileInfo(path).suffix().toLatin1());
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImageReader(&reader);
}
