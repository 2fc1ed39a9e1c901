#include "Platform/Images/PngReduction.h"

#include <QColorSpace>
#include <QPointF>

#include <png.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Images/ImageCodec.h"
#include "Platform/Threads/ParallelWork.h"

namespace PngReduction {

namespace {

// The file as libpng reads it, through the same reading function as Qt's: a file cut short by
// its final checksum gets IEND's checksum supplied.
struct Source {
    const QByteArray* data = nullptr;
    qsizetype position = 0;
    bool readingEnd = false;
};

void readBytes(png_structp png, png_bytep out, size_t length)
{
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    const qsizetype left = source->data->size() - source->position;
    if (source->readingEnd && left < 4 && length == 4) {
        static const uchar endChecksum[4] = {0xae, 0x42, 0x60, 0x82};
        std::memcpy(out, endChecksum, 4);
        source->position = source->data->size();
        return;
    }
    if (left <= 0 || qsizetype(length) > left)
        png_error(png, "Read Error");
    std::memcpy(out, source->data->constData() + source->position, length);
    source->position += qsizetype(length);
}

void ignoreWarning(png_structp, png_const_charp) {}

// x / divisor for x < 2^24 and 2 <= divisor < 2^16, by one multiplication.
struct Divider {
    explicit Divider(std::uint32_t divisor) : factor((std::uint64_t(1) << 40) / divisor + 1) {}
    std::uint32_t operator()(std::uint32_t x) const { return std::uint32_t((std::uint64_t(x) * factor) >> 40); }
    std::uint64_t factor;
};

// Which source pixels (rows or columns) each target pixel sums, with which integer weights,
// exactly as Qt's reduced PNG reading walks them: the part of a source pixel left over from
// the previous target pixel first, then whole and partial ones until the target's share is
// covered. Target o sums entries [begin[o], begin[o + 1]).
struct Entry {
    int index;
    std::uint32_t weight;
};
struct Plan {
    std::vector<std::size_t> begin;
    std::vector<Entry> entries;
    int sourcesUsed = 0;
};

// Down the rows. Nothing when the walk would read more rows than the image has.
std::optional<Plan> rowPlan(std::uint32_t from, std::uint32_t to)
{
    Plan plan;
    qint32 left = 0;
    int read = 0;
    for (std::uint32_t o = 0; o < to; ++o) {
        plan.begin.push_back(plan.entries.size());
        if (read > 0 && left != 0)
            plan.entries.push_back({read - 1, std::uint32_t(left)});
        for (left = qint32(from) - left; left > 0; left -= qint32(to)) {
            if (std::uint32_t(read) >= from)
                return std::nullopt;
            plan.entries.push_back({read++, std::min(to, std::uint32_t(left))});
        }
        left = -left;
    }
    plan.begin.push_back(plan.entries.size());
    plan.sourcesUsed = read;
    return plan;
}

// Across a row. Nothing when the walk would step past the row's end (Qt then stops short
// and the weights no longer add up).
std::optional<Plan> columnPlan(std::uint32_t from, std::uint32_t to)
{
    Plan plan;
    qint32 left = qint32(to);
    std::uint32_t column = 0;
    for (std::uint32_t o = 0; o < to; ++o) {
        plan.begin.push_back(plan.entries.size());
        if (left != 0)
            plan.entries.push_back({int(column), std::uint32_t(left)});
        for (left = qint32(from) - left; left > 0; left -= qint32(to)) {
            if (++column >= from)
                return std::nullopt;
            plan.entries.push_back({int(column), std::min(to, std::uint32_t(left))});
        }
        left = -left;
    }
    plan.begin.push_back(plan.entries.size());
    return plan;
}

// The colour space Qt's PNG reader gives the image, from the chunks libpng has read: an ICC
// profile over an sRGB chunk over a gamma. Nothing where the file gives chromaticities with its
// gamma (Qt's reading of them is not reproduced here).
std::optional<QColorSpace> colourSpace(png_structp png, png_infop info)
{
    enum { undefined, gammaChromaticities, srgb, icc } state = undefined;
    QColorSpace space;
    if (png_get_valid(png, info, PNG_INFO_iCCP)) {
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 length = 0;
        png_get_iCCP(png, info, &name, &compression, &profile, &length);
        space = QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char*>(profile), qsizetype(length)));
        if (space.isValid()) {
            if (space.description().isEmpty())
                space.setDescription(QString::fromLatin1(name));
            state = icc;
        }
    }
    if (state <= srgb && png_get_valid(png, info, PNG_INFO_sRGB)) {
        int intent = -1;
        png_get_sRGB(png, info, &intent);
        if (intent >= 0 && intent <= 3) {
            space = QColorSpace(QColorSpace::SRgb);
            state = srgb;
        }
    }
    if (state <= gammaChromaticities && png_get_valid(png, info, PNG_INFO_gAMA)) {
        double fileGamma = 0.0;
        png_get_gAMA(png, info, &fileGamma);
        const float gamma = float(fileGamma);
        if (gamma > 0.0f) {
            if (png_get_valid(png, info, PNG_INFO_cHRM))
                return std::nullopt;
            space = QColorSpace(QColorSpace::Primaries::SRgb, QColorSpace::TransferFunction::Gamma, 1.0f / gamma);
            state = gammaChromaticities;
        }
    }
    if (state > undefined && space.isValid())
        return space;
    return QColorSpace();
}

// Rows decoded on one thread, reduced on the others. The decoder fills a ring of rows; a group
// of target rows is reduced once its last source row is in, and its rows are overwritten only
// after every group that reads them is done.
class Reduction {
public:
    // `premultiply`: the rows hold straight colour with alpha in their fourth byte, averaged
    // weighted by that alpha. `ringAtLeast`: the rows the ring must hold at once (every row of
    // an interlaced file, whose rows are complete only in its last pass).
    Reduction(const Plan& rows, const Plan& columns, int rowBytes, int channels, bool rawOrder, bool premultiply,
              std::uint32_t sourceWidth, std::uint32_t sourceHeight, int ringAtLeast, QImage& target)
        : m_rows(rows), m_columns(columns), m_rowBytes(rowBytes), m_channels(channels), m_rawOrder(rawOrder),
          m_premultiply(premultiply), m_divideRows(sourceHeight), m_divideColumns(sourceWidth), m_targetBits(target.bits()),
          m_targetStride(target.bytesPerLine())
    {
        const int targetRows = int(rows.begin.size()) - 1;
        m_groups = (targetRows + groupRows - 1) / groupRows;
        m_groupFirstRow.resize(std::size_t(m_groups));
        m_groupLastRow.resize(std::size_t(m_groups));
        m_done.assign(std::size_t(m_groups), 0);
        for (int g = 0; g < m_groups; ++g) {
            const std::size_t first = rows.begin[std::size_t(g * groupRows)];
            const std::size_t last = rows.begin[std::size_t(std::min(targetRows, (g + 1) * groupRows))];
            m_groupFirstRow[std::size_t(g)] = first < last ? rows.entries[first].index : 0;
            m_groupLastRow[std::size_t(g)] = first < last ? rows.entries[last - 1].index : -1;
        }
        m_completesGroup.assign(std::size_t(std::max(rows.sourcesUsed, 1)), 0);
        for (int last : m_groupLastRow)
            if (last >= 0)
                m_completesGroup[std::size_t(last)] = 1;
        m_ringRows = std::max({ringRows, ringAtLeast, 2 * groupRows * (rows.sourcesUsed / std::max(targetRows, 1) + 2)});
        // Every slot is written before it is read: no need to clear the ring first.
        m_ring = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(m_ringRows) * std::size_t(rowBytes));
    }

    // Workers still running (a thread that could not be started, an exception) are stopped.
    ~Reduction() { finish(true); }
    Reduction(const Reduction&) = delete;
    Reduction& operator=(const Reduction&) = delete;

    // Starts the workers the system grants; with none, the decoding thread reduces each
    // group itself as soon as its rows are in.
    void start()
    {
        const int workers = std::clamp(ParallelWork::threadCount() - 1, 1, 4);
        for (int i = 0; i < workers; ++i) {
            std::thread worker = ParallelWork::tryStartThread([this] { work(); });
            if (!worker.joinable())
                break;
            m_workers.push_back(std::move(worker));
        }
    }

    // Where source row `row` goes; waits until it may be overwritten.
    png_bytep slotFor(int row)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] {
            return m_oldest >= m_groups || row - m_ringRows < m_groupFirstRow[std::size_t(m_oldest)];
        });
        return m_ring.get() + std::size_t(row % m_ringRows) * std::size_t(m_rowBytes);
    }

    // Wakes the workers only when the row completes a group: waking threads is what costs
    // on a shared machine, not the rows.
    void rowDecoded(int row)
    {
        m_decoded.store(row + 1, std::memory_order_release);
        if (!m_completesGroup[std::size_t(row)])
            return;
        if (m_workers.empty()) {
            reduceReadyGroups();
            return;
        }
        {
            std::lock_guard lock(m_mutex); // a worker between its test and its wait sees the row
        }
        m_changed.notify_all();
    }

    // Stops the workers (after a decoding error, or at the end) and waits for them.
    void finish(bool failed)
    {
        {
            std::lock_guard lock(m_mutex);
            m_failed = m_failed || failed;
        }
        m_changed.notify_all();
        if (m_workers.empty() && !m_failed)
            reduceReadyGroups();
        for (std::thread& worker : m_workers)
            worker.join();
        m_workers.clear();
    }

private:
    static constexpr int groupRows = 8;
    static constexpr int ringRows = 160;

    void work()
    {
        std::vector<std::uint32_t> sums(static_cast<std::size_t>(m_rowBytes));
        std::vector<std::uint8_t> reducedRow(static_cast<std::size_t>(m_rowBytes));
        while (true) {
            int group;
            {
                std::unique_lock lock(m_mutex);
                if (m_failed || m_next >= m_groups)
                    return;
                group = m_next++;
                m_changed.wait(lock, [&] {
                    return m_failed || m_decoded.load(std::memory_order_acquire) > m_groupLastRow[std::size_t(group)];
                });
                if (m_failed)
                    return;
            }
            const int targetRows = int(m_rows.begin.size()) - 1;
            for (int y = group * groupRows; y < std::min(targetRows, (group + 1) * groupRows); ++y)
                reduceRow(y, sums, reducedRow);
            {
                std::lock_guard lock(m_mutex);
                m_done[std::size_t(group)] = 1;
                while (m_oldest < m_groups && m_done[std::size_t(m_oldest)])
                    ++m_oldest;
            }
            m_changed.notify_all();
        }
    }

    // The groups whose rows are all in, reduced on this thread (no worker could be started).
    void reduceReadyGroups()
    {
        std::vector<std::uint32_t> sums(static_cast<std::size_t>(m_rowBytes));
        std::vector<std::uint8_t> reducedRow(static_cast<std::size_t>(m_rowBytes));
        const int targetRows = int(m_rows.begin.size()) - 1;
        const std::lock_guard lock(m_mutex);
        while (m_next < m_groups && m_decoded.load(std::memory_order_acquire) > m_groupLastRow[std::size_t(m_next)]) {
            const int group = m_next++;
            for (int y = group * groupRows; y < std::min(targetRows, (group + 1) * groupRows); ++y)
                reduceRow(y, sums, reducedRow);
            m_done[std::size_t(group)] = 1;
        }
        while (m_oldest < m_groups && m_done[std::size_t(m_oldest)])
            ++m_oldest;
    }

    void reduceRow(int y, std::vector<std::uint32_t>& sums, std::vector<std::uint8_t>& reducedRow) const
    {
        // Down: the weighted sum of the source rows, divided by the source height.
        std::fill(sums.begin(), sums.end(), 0u);
        const std::size_t n = std::size_t(m_rowBytes);
        std::uint32_t* sum = sums.data();
        for (std::size_t e = m_rows.begin[std::size_t(y)]; e < m_rows.begin[std::size_t(y) + 1]; ++e) {
            const Entry& entry = m_rows.entries[e];
            const std::uint8_t* row = m_ring.get() + std::size_t(entry.index % m_ringRows) * n;
            const std::uint32_t weight = entry.weight;
            if (m_premultiply) {
                // Colour weighted by its alpha, rounded as Qt premultiplies: a transparent
                // pixel adds nothing, whatever colour it stores.
                for (std::size_t i = 0; i < n; i += 4) {
                    const std::uint32_t alpha = row[i + 3];
                    for (std::size_t c = 0; c < 3; ++c) {
                        const std::uint32_t t = row[i + c] * alpha;
                        sum[i + c] += weight * ((t + (t >> 8) + 0x80u) >> 8);
                    }
                    sum[i + 3] += weight * alpha;
                }
            } else {
                for (std::size_t i = 0; i < n; ++i)
                    sum[i] += weight * row[i];
            }
        }
        for (std::size_t i = 0; i < n; ++i)
            reducedRow[i] = std::uint8_t(m_divideRows(sum[i]));
        // Across: the same for the pixels of that row, divided by the source width.
        auto* out = reinterpret_cast<std::uint32_t*>(m_targetBits + qsizetype(y) * m_targetStride);
        const int targetColumns = int(m_columns.begin.size()) - 1;
        const int channels = m_channels;
        for (int x = 0; x < targetColumns; ++x) {
            std::uint32_t a[4] = {0, 0, 0, 0};
            for (std::size_t e = m_columns.begin[std::size_t(x)]; e < m_columns.begin[std::size_t(x) + 1]; ++e) {
                const Entry& entry = m_columns.entries[e];
                const std::uint8_t* px = reducedRow.data() + std::size_t(entry.index) * std::size_t(channels);
                for (int c = 0; c < channels; ++c)
                    a[c] += entry.weight * px[c];
            }
            std::uint32_t v[4] = {0, 0, 0, 0};
            for (int c = 0; c < channels; ++c)
                v[c] = m_divideColumns(a[c]) & 0xffu;
            if (m_rawOrder) // red, green, blue (, alpha) as stored in the file
                out[x] = v[2] | v[1] << 8 | v[0] << 16 | (channels == 4 ? v[3] : 0xffu) << 24;
            else // blue, green, red, alpha as Qt's reader lays them out
                out[x] = v[0] | v[1] << 8 | v[2] << 16 | v[3] << 24;
        }
    }

    const Plan& m_rows;
    const Plan& m_columns;
    int m_rowBytes;
    int m_channels;
    bool m_rawOrder;
    bool m_premultiply;
    Divider m_divideRows;
    Divider m_divideColumns;
    uchar* m_targetBits; // taken once: QImage::scanLine may not be called from several threads
    qsizetype m_targetStride;
    int m_groups = 0;
    int m_ringRows = ringRows;
    std::vector<int> m_groupFirstRow;
    std::vector<int> m_groupLastRow;
    std::unique_ptr<std::uint8_t[]> m_ring;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<char> m_done;
    int m_oldest = 0;
    int m_next = 0;
    std::atomic<int> m_decoded{0};
    std::vector<char> m_completesGroup;
    bool m_failed = false;
    std::vector<std::thread> m_workers;
};

// The libpng calls after the header, as Qt's reader makes them: rowsUsed rows, then the end of
// the file. An interlaced file (passes > 1) is read whole, every row in every pass, and its
// rows are handed on in the last pass. Only plain values live in this frame, so a libpng
// error may jump back into it.
bool decodeRows(png_structp png, png_infop endInfo, Source* source, Reduction* reduction, int rowsUsed, int passes,
                int height)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (int pass = 1; pass < passes; ++pass)
        for (int row = 0; row < height; ++row)
            png_read_row(png, reduction->slotFor(row), nullptr);
    const int lastPassRows = passes > 1 ? height : rowsUsed;
    for (int row = 0; row < lastPassRows; ++row) {
        png_read_row(png, reduction->slotFor(row), nullptr);
        if (row < rowsUsed)
            reduction->rowDecoded(row);
    }
    source->readingEnd = true;
    png_read_end(png, endInfo);
    return true;
}

struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop endInfo = nullptr;
    ~ReadStructs() { png_destroy_read_struct(&png, info ? &info : nullptr, endInfo ? &endInfo : nullptr); }
};

bool readHeader(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    return true;
}

} // namespace

std::optional<QImage> read(const QByteArray& data, QSize target)
{
    if (target.isEmpty())
        return std::nullopt;
    ReadStructs structs;
    structs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!structs.png)
        return std::nullopt;
    png_structp png = structs.png;
    png_set_error_fn(png, nullptr, nullptr, ignoreWarning);
#if defined(PNG_SET_OPTION_SUPPORTED) && defined(PNG_MAXIMUM_INFLATE_WINDOW)
    png_set_option(png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
#endif
    structs.info = png_create_info_struct(png);
    structs.endInfo = png_create_info_struct(png);
    if (!structs.info || !structs.endInfo)
        return std::nullopt;
    Source source{&data};
    png_set_read_fn(png, &source, readBytes);
    if (!readHeader(png, structs.info))
        throw ImageCodec::ImageCodecError();

    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, structs.info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    const bool transparentColour = png_get_valid(png, structs.info, PNG_INFO_tRNS) != 0;
    if (depth != 8 || (interlace != PNG_INTERLACE_NONE && interlace != PNG_INTERLACE_ADAM7)
        || (colourType != PNG_COLOR_TYPE_RGB && colourType != PNG_COLOR_TYPE_RGB_ALPHA
            && colourType != PNG_COLOR_TYPE_GRAY_ALPHA))
        return std::nullopt;
    if (width < 2 || height < 2 || width >= 65536 || height >= 65536 || std::uint32_t(target.width()) > width
        || std::uint32_t(target.height()) > height || target == QSize(int(width), int(height)))
        return std::nullopt;
    const std::optional<QColorSpace> space = colourSpace(png, structs.info);
    const std::optional<Plan> rows = rowPlan(height, std::uint32_t(target.height()));
    const std::optional<Plan> columns = columnPlan(width, std::uint32_t(target.width()));
    if (!space || !rows || !columns)
        return std::nullopt;

    // Qt's transformations for these files: transparency expanded to alpha, grey to RGB, and
    // blue, green, red, alpha byte order. RGB and RGBA files are read as stored instead (the same
    // bytes in another order, which the reduction puts right) and spare libpng the reordering.
    const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) || transparentColour;
    const bool rawOrder = colourType == PNG_COLOR_TYPE_RGB_ALPHA || (colourType == PNG_COLOR_TYPE_RGB && !transparentColour);
    const int passes = png_set_interlace_handling(png);
    if (!rawOrder) {
        png_set_expand(png);
        if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb(png);
        png_set_bgr(png);
    }
    png_read_update_info(png, structs.info);
    const int channels = rawOrder ? (colourType == PNG_COLOR_TYPE_RGB ? 3 : 4) : 4;
    const std::size_t rowBytes = png_get_rowbytes(png, structs.info);
    if (rowBytes != std::size_t(width) * std::size_t(channels))
        return std::nullopt;

    // Every file with transparency has four channels here, alpha last.
    QImage image(target, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (alpha && channels != 4)
        return std::nullopt;
    if (image.isNull())
        throw ImageCodec::ImageCodecError();
    const bool interlaced = passes > 1;
    Reduction reduction(*rows, *columns, int(rowBytes), channels, rawOrder, alpha, width, height,
                        interlaced ? int(height) : 0, image);
    reduction.start();
    const bool decoded = decodeRows(png, structs.endInfo, &source, &reduction, rows->sourcesUsed, passes, int(height));
    reduction.finish(!decoded);
    if (!decoded)
        throw ImageCodec::ImageCodecError();
    if (space->isValid())
        image.setColorSpace(*space);
    return image;
}

} // namespace PngReduction
