#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "Platform/Json/JsonReader.h"
#include "Platform/Json/ParseBuffer.h"
#include "Platform/Json/TextCodec.h"

namespace {

QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7919) % 26);
    return bytes;
}

// The parser takes the buffer as it is only when the spare bytes it reads past the text
// are there.
bool carriesParserPadding(QByteArray& bytes) { return bytes.data_ptr().freeSpaceAtEnd() >= kJsonReadPadding; }

} // namespace

// Every size a file can have around the block edges and the cap, and sizes reported wrong
// (a file that grew or shrank after its size was taken): the bytes are the file's, the
// cap is held, and the buffer always carries the parser's spare bytes.
TEST(ParseBuffer, ReadsEveryFileWholeWithTheParserPaddingAndHoldsTheCap)
{
    struct Case {
        qsizetype fileSize;
        qint64 reportedSize; // -1: the true size
        qint64 cap;
        qint64 block;
    };
    const Case cases[] = {
        {0, -1, 100, 16},      {1, -1, 100, 16},     {15, -1, 100, 16},    {16, -1, 100, 16},
        {17, -1, 100, 16},     {100, -1, 100, 16},   {101, -1, 100, 16},   {5000, -1, 100, 16},
        {64, 10, 1000, 16},    {999, 0, 1000, 64},   {1000, 3, 1000, 7},   {1001, 3, 1000, 7},
        {10, 500, 1000, 16},   {0, 40, 1000, 16},    {300000, -1, 1 << 20, 1 << 16},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Case& c : cases) {
        const QString path = QDir(folder.path()).filePath(QStringLiteral("file"));
        const QByteArray content = patterned(c.fileSize);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(content), content.size());
        }
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        int blocks = 0;
        ParseBuffer::ReadResult read = ParseBuffer::readToEnd(
            fd, c.reportedSize < 0 ? c.fileSize : c.reportedSize, c.cap, c.block, [&blocks] { ++blocks; });
        ::close(fd);
        const std::string label = "size " + std::to_string(c.fileSize) + " reported " + std::to_string(c.reportedSize)
            + " cap " + std::to_string(c.cap);
        EXPECT_EQ(read.error, 0) << label;
        if (c.fileSize > c.cap) {
            EXPECT_TRUE(read.overCap) << label;
            EXPECT_EQ(read.bytes.size(), c.cap + 1) << label;
        } else {
            EXPECT_FALSE(read.overCap) << label;
            EXPECT_EQ(read.bytes, content) << label;
            // A block is never more than `block` bytes, and each one is followed by the call.
            EXPECT_GE(blocks, (c.fileSize + c.block - 1) / c.block) << label;
        }
        EXPECT_EQ(read.bytes, content.left(read.bytes.size())) << label;
        EXPECT_TRUE(carriesParserPadding(read.bytes)) << label;
    }
}

// A file read this way parses to the same document as the same text held without spare
// bytes (which the parser copies first).
TEST(ParseBuffer, ReadTextParsesLikeTheSameTextWithoutPadding)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = QDir(folder.path()).filePath(QStringLiteral("doc.json"));
    QByteArray text = "{\"a\":[1,2.5,\"x\\/y\"],\"b\":{\"c\":null},\"d\":\"" + QByteArray(100000, 'z') + "\"}";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ParseBuffer::ReadResult read = ParseBuffer::readToEnd(fd, text.size(), 1 << 20);
    ::close(fd);
    ASSERT_TRUE(carriesParserPadding(read.bytes));
    text.squeeze();
    const JsonDocument fromFile = JsonDocument::parse(read.bytes, JsonBounds{1 << 20, 8});
    const JsonDocument unpadded = JsonDocument::parse(text, JsonBounds{1 << 20, 8});
    EXPECT_TRUE(fromFile.root() == unpadded.root());
}

// Decoded Base64 (a project inside a recovery session or a revision) carries the parser's
// spare bytes too, so it is parsed where it lies.
TEST(ParseBuffer, DecodedBase64CarriesTheParserPadding)
{
    for (const qsizetype size : {0, 1, 2, 3, 1000, 65537}) {
        const QByteArray bytes = patterned(size);
        std::optional<QByteArray> decoded = TextCodec::decodeBase64(TextCodec::encodeBase64(bytes));
        ASSERT_TRUE(decoded) << size;
        EXPECT_EQ(*decoded, bytes) << size;
        if (size > 0) {
            EXPECT_TRUE(carriesParserPadding(*decoded)) << size;
        }
    }
}
