#pragma once

#include <QPixmap>
#include <QString>

// Pictures the program ships, read by the format their file name gives.
namespace PictureFile {

QPixmap read(const QString& path);

}
