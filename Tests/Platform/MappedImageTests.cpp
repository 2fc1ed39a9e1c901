/*
 * Checks that images from MappedImage::create look and behave like ordinary QImages while their
 * pixels live in memory that is unmapped at the end. The parameterized suite compares layout and
 * drawing with a plain QImage of the same size and format. The lifetime test keeps only the pixel
 * address and length, then asks the kernel about that range before and after the last sharing copy
 * dies. Sizes and formats that cannot give an image must yield a null one.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cerrno>
#include <ostream>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "Platform/Images/MappedImage.h"

namespace mapped_image_tests {

// Whether every page of [address, address + length) is mapped in this process.
bool mapped(const void* address, qsizetype length)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    // mincore() takes only a page-aligned start. With 4096-byte pages, address 0x1010 and length
    // 4096 give start 0x1000, end 0x2010 and two entries in the vector.
    const auto start = reinterpret_cast<quintptr>(address) & ~quintptr(page - 1);
    const auto end = reinterpret_cast<quintptr>(address) + quintptr(length);
    std::vector<unsigned char> resident(size_t((end - start + page - 1) / page));
    // The residency bytes are ignored: the call fails with ENOMEM when part of the range is
    // unmapped, and pages merely not in RAM still count as mapped.
    return ::mincore(reinterpret_cast<void*>(start), end - start, resident.data()) == 0;
}

struct Case {
    const char* name;
    QSize size;
    QImage::Format format;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class MappedImageShapes : public ::testing::TestWithParam<Case> {};

// Laid out as QImage lays out its own, cleared, and drawn into like any image.
TEST_P(MappedImageShapes, HasTheLayoutOfAnImageOfItsOwn)
{
    const Case& c = GetParam();
    QImage image = MappedImage::create(c.size, c.format);
    const QImage plain(c.size, c.format);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), c.size);
    EXPECT_EQ(image.format(), c.format);
    EXPECT_EQ(image.bytesPerLine(), plain.bytesPerLine());
    const uchar* bits = image.constBits();
    EXPECT_TRUE(std::all_of(bits, bits + image.sizeInBytes(), [](uchar b) { return b == 0; }));
    QImage drawn = plain;
    // A plain QImage starts with uninitialized pixels, so its one-pixel border must be cleared
    // before the two can compare equal.
    drawn.fill(0);
    for (QImage* target : {&image, &drawn}) {
        QPainter painter(target);
        painter.fillRect(QRect(QPoint(1, 1), c.size - QSize(2, 2)), Qt::red);
    }
    EXPECT_EQ(image, drawn);
    EXPECT_EQ(image.constBits(), bits); // drawn in place, not into a copy
}

// The narrow formats exercise row padding: 7 RGB888 pixels take 21 bytes, padded to 24, and 33
// grey bytes become 36.
INSTANTIATE_TEST_SUITE_P(Formats, MappedImageShapes,
                         ::testing::Values(Case{"layer", {1917, 1033}, QImage::Format_ARGB32_Premultiplied},
                                           Case{"opaque", {640, 3}, QImage::Format_RGB32},
                                           Case{"narrow_rows", {7, 5}, QImage::Format_RGB888},
                                           Case{"grey", {33, 9}, QImage::Format_Grayscale8}),
                         [](const auto& shape) { return std::string(shape.param.name); });

// The pixels go back to the system with the last copy, and not before: a copy shares them,
// and a copy drawn into takes pixels of its own.
TEST(MappedImage, ThePixelsGoWithTheLastCopy)
{
    const uchar* bits = nullptr;
    qsizetype length = 0;
    {
        QImage copy;
        {
            const QImage image = MappedImage::create(QSize(1024, 768), QImage::Format_ARGB32_Premultiplied);
            ASSERT_FALSE(image.isNull());
            bits = image.constBits();
            length = image.sizeInBytes();
            copy = image;
            EXPECT_EQ(copy.constBits(), bits);
        }
        EXPECT_TRUE(mapped(bits, length));
        QImage drawn = copy;
        drawn.setPixel(3, 3, qRgb(9, 9, 9));
        EXPECT_NE(drawn.constBits(), bits);
        EXPECT_EQ(copy.pixel(3, 3), 0u);
        EXPECT_TRUE(mapped(bits, length));
    }
    EXPECT_FALSE(mapped(bits, length));
    // ENOMEM tells an unmapped range from a call refused for another reason, such as EINVAL for a
    // misaligned start.
    EXPECT_EQ(errno, ENOMEM);
}

TEST(MappedImage, AnEmptyOrImpossibleImageIsNull)
{
    EXPECT_TRUE(MappedImage::create(QSize(0, 10), QImage::Format_ARGB32).isNull());
    EXPECT_TRUE(MappedImage::create(QSize(10, -1), QImage::Format_ARGB32).isNull());
    EXPECT_TRUE(MappedImage::create(QSize(10, 10), QImage::Format_Invalid).isNull());
    // One row alone would need 2^32 bytes, more than an int can hold.
    EXPECT_TRUE(MappedImage::create(QSize(1 << 30, 1 << 30), QImage::Format_ARGB32).isNull());
}

} // namespace mapped_image_tests
