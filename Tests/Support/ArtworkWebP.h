#pragma once
// Artwork as the image service sends it: a WebP of flat colours, two blocks on white.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>

#include "Support/EncodedImage.h"

namespace TestArtwork {

// A 240 × 160 WebP at the highest quality: a block in `left` and one in `right` on white.
inline QByteArray artworkWebP(QColor left = QColor(200, 30, 30), QColor right = QColor(30, 30, 200))
{
    QImage image(240, 160, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(20, 30, 90, 100, left);
    painter.fillRect(130, 30, 90, 100, right);
    painter.end();
    return encodedImage(image, "webp", 100);
}

} // namespace TestArtwork
