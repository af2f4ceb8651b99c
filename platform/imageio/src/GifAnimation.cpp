/*
 * Composes the frames of a GIF animation onto one shared canvas, on demand and in order. Each
 * frame holds either palette indexes or a source to read them from when it is drawn. frame()
 * replays frames from m_next, applying the previous frame's disposal before each draw and saving a
 * copy of the screen for frames with disposal 3. The mutex guards the canvas, saved screen and
 * read buffer shared by const calls.
 */
#include "imageio/GifAnimation.h"

#include <algorithm>
#include <cstring>

namespace kpv {

GifAnimation::GifAnimation(QSize screen, std::vector<std::shared_ptr<const Frame>> frames,
                           DecodeBudget::Reservation reservation)
    : m_screen(screen), m_frames(std::move(frames)), m_reservation(std::move(reservation))
{
}

uint64_t GifAnimation::screenBytes(QSize screen, const std::vector<std::shared_ptr<const Frame>>& frames)
{
    if (screen.isEmpty())
        return 0;
    const uint64_t one = uint64_t(screen.width()) * uint64_t(screen.height()) * 4;
    // A frame with disposal 3 needs a saved copy of the screen, so the cost doubles: a 100 x 50
    // screen is 20000 bytes, or 40000 with a restoring frame.
    const bool restores = std::any_of(frames.begin(), frames.end(), [](const auto& f) { return f->disposal == 3; });
    return restores ? 2 * one : one;
}

uint64_t GifAnimation::indexBytes() const
{
    uint64_t bytes = 0;
    for (const auto& f : m_frames)
        bytes += f->indexes.size();
    return bytes;
}

bool GifAnimation::readsAsDrawn() const
{
    return std::any_of(m_frames.begin(), m_frames.end(), [](const auto& f) { return f->source != nullptr; });
}

void GifAnimation::draw(QImage* screen, const Frame& frame)
{
    const QRect r = frame.rect;
    const int x0 = std::max(0, r.left()), y0 = std::max(0, r.top());
    const int x1 = std::min(screen->width(), r.left() + r.width());
    const int y1 = std::min(screen->height(), r.top() + r.height());
    // A frame whose indexes do not cover its whole rectangle draws nothing, and the screen stays
    // as it was.
    if (r.width() <= 0 || r.height() <= 0 || frame.indexes.size() < size_t(r.width()) * size_t(r.height()))
        return;
    const size_t colourCount = frame.colours.size();
    for (int y = y0; y < y1; ++y) {
        const size_t row = size_t(y - r.top());
        // An empty rowsDone means every row decoded; otherwise undecoded rows are skipped.
        if (!frame.rowsDone.empty() && (row >= frame.rowsDone.size() || !frame.rowsDone[row]))
            continue; // lost to damage: what was beneath stays
        const uint8_t* src = frame.indexes.data() + row * size_t(r.width());
        auto* dst = reinterpret_cast<uint32_t*>(screen->scanLine(y));
        for (int x = x0; x < x1; ++x) {
            const int c = src[x - r.left()];
            // Transparent indexes and indexes beyond the palette leave the pixel beneath.
            if (c == frame.transparentIndex || size_t(c) >= colourCount)
                continue;
            dst[x] = frame.colours[size_t(c)];
        }
    }
}

void GifAnimation::dispose(QImage* screen, QImage* saved, const Frame& previous)
{
    // Disposal 2 clears the previous frame's area, clipped to the screen, to transparent zero.
    // Disposal 3 restores the saved screen once and then drops it.
    if (previous.disposal == 2) {
        const QRect area = previous.rect & screen->rect();
        for (int y = area.top(); y <= area.bottom(); ++y)
            std::memset(screen->scanLine(y) + size_t(area.left()) * 4, 0, size_t(area.width()) * 4);
    } else if (previous.disposal == 3 && !saved->isNull()) {
        *screen = *saved;
        *saved = QImage();
    }
}

QImage GifAnimation::frame(int index) const
{
    if (index < 0 || index >= frameCount() || m_screen.isEmpty())
        return {};
    std::lock_guard<std::mutex> lock(m_mutex);
    // Asking again for the frame last drawn returns the canvas without drawing anything.
    if (!m_canvas.isNull() && index == m_next - 1)
        return m_canvas;
    // An earlier frame is rebuilt from frame 0, because disposal makes each screen depend on every
    // frame before it.
    if (m_canvas.isNull() || index < m_next) {
        // Starting over (an animation that loops) reuses the screen unless a frame handed out
        // still holds it.
        if (m_canvas.isNull() || !m_canvas.isDetached())
            m_canvas = QImage(m_screen, QImage::Format_RGBA8888_Premultiplied);
        if (m_canvas.isNull())
            return {};
        m_canvas.fill(0);
        m_saved = QImage();
        m_next = 0;
    }
    // A frame handed out earlier keeps its pixels: the canvas is copied before it changes.
    for (; m_next <= index; ++m_next) {
        const Frame& f = *m_frames[size_t(m_next)];
        if (m_next > 0)
            dispose(&m_canvas, &m_saved, *m_frames[size_t(m_next) - 1]);
        // The copy is taken before drawing, so that this frame's disposal restores the screen as
        // it stood beneath it.
        if (f.disposal == 3)
            m_saved = m_canvas.copy();
        if (f.source && f.indexes.empty() && !f.rect.isEmpty()) {
            // Read for this drawing only, into memory kept from the frame before (fresh memory
            // of a large frame costs more to map than to decode); a frame that does not read
            // leaves what was beneath.
            m_read.rect = f.rect;
            m_read.transparentIndex = f.transparentIndex;
            m_read.colours = f.colours;
            if (!f.source->readIndexes(f, &m_read.indexes, &m_read.rowsDone))
                m_read.indexes.clear();
            draw(&m_canvas, m_read);
        } else {
            draw(&m_canvas, f);
        }
        if (m_canvas.isNull()) {
            m_next = 0;
            return {};
        }
    }
    return m_canvas;
}

}  // namespace kpv
