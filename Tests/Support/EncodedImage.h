#pragma once
// An image as a file of some format holds it, written by Qt's writer.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QImageWriter>

// The bytes of `image` written as `format` at `quality` (-1: the format's default), with the
// orientation tag `transformation`; a failed write fails the test.
inline QByteArray encodedImage(const QImage& image, const char* format, int quality = -1,
                               QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setTransformation(transformation);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return bytes;
}
