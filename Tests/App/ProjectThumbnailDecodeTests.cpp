#include <gtest/gtest.h>

#include <QImage>

#include "App/ProjectThumbnail.h"
#include "Platform/Images/ImageCodec.h"
#include "Support/EncodedImage.h"

namespace {

QByteArray littleEndian16(int value) { return QByteArray(1, char(value & 0xFF)) + char((value >> 8) & 0xFF); }

// A one-frame GIF whose 1 × 1 frame sits on a logical screen of `screen`: Qt's reader
// reports 1 × 1, its decoder allocates the screen.
QByteArray gifOnScreen(QSize screen)
{
    QByteArray bytes("GIF89a");
    bytes += littleEndian16(screen.width()) + littleEndian16(screen.height());
    bytes += QByteArray("\x80\0\0", 3);                     // global colour table of 2 entries
    bytes += QByteArray("\0\0\0\xFF\xFF\xFF", 6);           // black, white
    bytes += char(0x2C) + littleEndian16(0) + littleEndian16(0) + littleEndian16(1) + littleEndian16(1) + char(0);
    bytes += QByteArray("\x02\x02\x4C\x01\0\x3B", 6);       // LZW: clear, white, end; trailer
    return bytes;
}

} // namespace

// Thumbnails are written as PNG and read back from a file anyone can edit: only a PNG within
// the pixel limit is decoded, so a 35-byte GIF declaring 1 × 1 on a large screen, or any
// other format, is refused before its pixels are decoded.
TEST(ProjectThumbnailDecode, OnlyPngWithinTheLimitIsDecoded)
{
    QImage picture(ProjectThumbnail::width, ProjectThumbnail::height, QImage::Format_RGB32);
    picture.fill(Qt::darkGray);
    EXPECT_EQ(ProjectThumbnail::decode(ImageCodec::encodePng(picture)).size(), picture.size());

    const QByteArray gif = gifOnScreen(QSize(9000, 9000));
    EXPECT_EQ(gif.size(), 35);
    EXPECT_EQ(ImageCodec::declaredSize(gif), QSize(9000, 9000));
    EXPECT_TRUE(ProjectThumbnail::decode(gif).isNull());
    const QByteArray smallGif = gifOnScreen(QSize(4, 4));
    EXPECT_EQ(ImageCodec::decode(smallGif).size(), QSize(4, 4)); // a readable image, still refused
    for (const QByteArray& data : {smallGif, encodedImage(picture, "jpeg"), encodedImage(picture, "bmp")})
        EXPECT_TRUE(ProjectThumbnail::decode(data).isNull());
}
