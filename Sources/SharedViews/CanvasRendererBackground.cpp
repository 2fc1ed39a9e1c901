// The renderer's work in the background: the picture under the design (grid, hoop, source
// image) drawn for the view a provisional frame shows, and the design layer's own.
#include "SharedViews/CanvasRenderer.h"

#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "Platform/Images/MappedImage.h"
#include "Platform/Threads/BackgroundWork.h"
#include "SharedViews/CanvasPassTuple.h"

namespace {
using UnderPasses = std::tuple<CanvasGridPass, CanvasHoopPass, CanvasSourcePass>;

// Copies of the still passes below the design.
template <typename StillPasses>
UnderPasses passesUnder(const StillPasses& still)
{
    return UnderPasses{std::get<CanvasGridPass>(still), std::get<CanvasHoopPass>(still), std::get<CanvasSourcePass>(still)};
}

// Draws the passes under the design on the canvas colour, into `image` (reused when it has
// the size).
void paintUnder(QImage& image, UnderPasses& passes, const QSize& pixels, qreal dpr, const QColor& background)
{
    if (image.size() != pixels || image.format() != QImage::Format_ARGB32_Premultiplied)
        image = MappedImage::create(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(background);
    QPainter base(&image);
    base.setRenderHint(QPainter::Antialiasing, true);
    CanvasPassTuple::paintEach(passes, base);
}
} // namespace

struct CanvasRenderer::UnderJob {
    UnderPasses passes;
    UnderKey key;
    CanvasTransform transform;
    bool started = false; // handed to the background (the window's thread alone reads it)
    std::atomic<bool> claimed{false}; // a thread draws it: the background's, or the window's
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool cancelled = false;
    QImage image;
    std::function<void()> ready;

    // Draws the picture unless another thread has claimed it.
    void run()
    {
        if (!claimed.exchange(true))
            draw();
    }

    void draw()
    {
        {
            const std::lock_guard lock(mutex);
            if (cancelled) {
                done = true;
                finished.notify_all();
                return;
            }
        }
        QImage drawn;
        paintUnder(drawn, passes, key.pixels, key.devicePixelRatio, key.background);
        const std::lock_guard lock(mutex);
        image = std::move(drawn);
        done = true;
        finished.notify_all();
        if (!cancelled && ready)
            ready();
    }
};

void CanvasRenderer::cancelUnderJob()
{
    if (!m_underJob)
        return;
    {
        const std::lock_guard lock(m_underJob->mutex);
        m_underJob->cancelled = true;
        m_underJob->ready = nullptr;
    }
    m_underJob.reset();
}

bool CanvasRenderer::takeUnderJob(const UnderKey& key)
{
    if (!m_underJob || !(m_underJob->key == key))
        return false;
    const std::shared_ptr<UnderJob> job = std::exchange(m_underJob, nullptr);
    {
        const std::lock_guard lock(job->mutex);
        job->ready = nullptr;
    }
    // Not begun yet (not handed over, or waiting behind other work): drawn here, as it would
    // have been without the background; else it is being drawn, and soon done.
    if (!job->claimed.exchange(true))
        job->draw();
    std::unique_lock lock(job->mutex);
    job->finished.wait(lock, [&job] { return job->done; });
    if (job->image.isNull())
        return false;
    m_under.image = std::move(job->image);
    m_under.key = job->key;
    m_underTransform = job->transform;
    ++m_underRenders;
    return true;
}

bool CanvasRenderer::hasLaterWork() const
{
    return (m_underJob && !m_underJob->started) || m_stitches.hasIndexToFile() || std::get<CanvasDesignPass>(m_stillPasses).hasLaterWork();
}

bool CanvasRenderer::drawLater()
{
    if (m_underJob && !m_underJob->started) {
        m_underJob->started = true;
        BackgroundWork::start([job = m_underJob] { job->run(); });
    }
    m_stitches.fileInBackground();
    return std::get<CanvasDesignPass>(m_stillPasses).drawLater(m_stitches);
}

void CanvasRenderer::setBackgroundDrawing(std::function<void()> ready, qsizetype minimumSegments)
{
    cancelUnderJob();
    m_ready = ready;
    std::get<CanvasDesignPass>(m_stillPasses).setBackgroundDrawing(std::move(ready), minimumSegments);
}

bool CanvasRenderer::takeBackgroundWork()
{
    if (m_underJob && m_underJob->started) {
        bool done = false;
        {
            const std::lock_guard lock(m_underJob->mutex);
            done = m_underJob->done;
        }
        // The exact picture under the design at the view it was asked for, kept for the frame
        // that shows the exact design (which would wait for it): a frame of its own for it
        // alone would cost the window as much as the one that follows.
        const UnderKey key = m_underJob->key;
        if (done)
            (void)takeUnderJob(key);
    }
    return std::get<CanvasDesignPass>(m_stillPasses).takeBackgroundWork();
}

CanvasRenderer::UnderKey CanvasRenderer::underKey(const CanvasFrame& frame, qreal dpr) const
{
    const QSizeF view = frame.transform.viewSize();
    const QSize pixels(std::max(qCeil(view.width() * dpr), 1), std::max(qCeil(view.height() * dpr), 1));
    return UnderKey{pixels, dpr, frame.background,
                    {std::get<CanvasGridPass>(m_stillPasses).key(), std::get<CanvasHoopPass>(m_stillPasses).key(),
                     std::get<CanvasSourcePass>(m_stillPasses).key()}};
}

void CanvasRenderer::drawUnder(const CanvasFrame& frame, UnderKey key)
{
    UnderPasses passes = passesUnder(m_stillPasses);
    paintUnder(m_under.image, passes, key.pixels, key.devicePixelRatio, frame.background);
    // The source pass keeps the image scaled to the view: the copy that drew brings it back.
    std::get<CanvasSourcePass>(m_stillPasses) = std::move(std::get<CanvasSourcePass>(passes));
    m_under.key = std::move(key);
    m_underTransform = frame.transform;
    ++m_underRenders;
}

bool CanvasRenderer::underOnlyMoved(const CanvasScene& scene, const UnderKey& now) const
{
    if (!m_under.key || m_under.image.isNull() || m_under.key->pixels != now.pixels
        || m_under.key->devicePixelRatio != now.devicePixelRatio || m_under.key->background != now.background
        || !m_underTransform.modelToView().isInvertible())
        return false;
    // The passes under the design, asked what they would draw at the picture's transform.
    CanvasFrame there = scene.frame;
    there.transform = m_underTransform;
    const CanvasScene then{scene.document, there, scene.devicePixelRatio, scene.stitches, nullptr};
    UnderPasses passes = passesUnder(m_stillPasses);
    CanvasPassTuple::updateEach(passes, then);
    const UnderKey drawnThere{now.pixels, now.devicePixelRatio, now.background, CanvasPassTuple::keysOf(passes)};
    return drawnThere == *m_under.key;
}

void CanvasRenderer::prepareUnderJob(const CanvasFrame& frame, const UnderKey& key)
{
    if (m_underJob && m_underJob->key == key)
        return;
    cancelUnderJob();
    m_underJob = std::make_shared<UnderJob>();
    m_underJob->passes = passesUnder(m_stillPasses);
    m_underJob->key = key;
    m_underJob->transform = frame.transform;
    m_underJob->ready = m_ready;
}
