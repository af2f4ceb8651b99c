/*
 * Shows the crop preview: the picture converted to screen colour and drawn at its visible rect,
 * with an optional shadow cut into parts by its slice sizes behind it. The user pans it by
 * dragging and zooms it by wheel, pinch or smart magnify. Placement, zoom and hit testing come
 * from the inherited LMImageViewModel, and each event goes there first, falling back to the base
 * view when it is declined. The contents scale follows the window's backing density, checked on
 * moving to a window, on showing an image and on each draw. When layers are asynchronous, a
 * repeating timer advances the zoom and redraws every frame.
 */
#include "Edit/CropPreviewView.h"

#include "View/LMOpenGLShadowTexture.h"
#include "View/LMScreenColour.h"
#include "appkit/Cursor.h"
#include "appkit/Event.h"
#include "appkit/GraphicsContext.h"
#include "appkit/Window.h"
#include "foundation/Timer.h"

namespace {
// One frame at 60 per second, the period of the zoom timer.
constexpr double kFrameInterval = 1.0 / 60.0;

kpv::Rect toRect(const QRectF &r) { return kpv::Rect(r.x(), r.y(), r.width(), r.height()); }
QRectF toQRect(const kpv::Rect &r) { return QRectF(r.x(), r.y(), r.width(), r.height()); }
} // namespace

CropPreviewView::CropPreviewView(const kpv::Rect &frame) : kpv::View(frame)
{
    setViewBounds(toQRect(bounds()));
    setNotificationObject(this);
    setAcceptsTouchPinch(true);
}

// The timer's closure captures this, so it is invalidated before the view goes; any running zoom
// is aborted too.
CropPreviewView::~CropPreviewView()
{
    if (m_frameTimer)
        m_frameTimer->invalidate();
    abortZoom();
}

void CropPreviewView::viewDidMoveToWindow()
{
    kpv::View::viewDidMoveToWindow();
    if (followWindowDensity())
        redrawImage();
}

// Returns true only when the window reports a positive density that differs from the current
// contents scale, which callers take as the cue to redraw. With no window the density is 0 and
// nothing changes.
bool CropPreviewView::followWindowDensity()
{
    const kpv::Window *w = window();
    const double density = w ? w->backingScaleFactor() : 0.0;
    if (!(density > 0) || density == contentsScale())
        return false;
    // The picture is placed in device pixels, as the viewer places it: fitted, it is never drawn
    // larger than its own pixels, and at actual size one of its pixels covers one of the screen's.
    setContentsScale(density);
    return true;
}

// Showing the same non-null image again does nothing. Otherwise density is updated first so
// placement uses the right scale, the model is told the file changed, and the picture is converted
// to screen colour once and kept in m_picture; a null image clears it.
void CropPreviewView::showImage(const LMImagePtr &image)
{
    if (image == imageNormal() && image)
        return;
    followWindowDensity();
    didChangeFile();
    m_picture = image ? std::make_shared<kpv::Image>(LMScreenColour::toScreen(*image, image->convertToImage())) : nullptr;
    if (image)
        setImage(image, ImageModeNormal);
    setNeedsDisplay();
}

void CropPreviewView::setShadowImage(const kpv::ImagePtr &image, QPointF sliceSizeLeftTop, QPointF sliceSizeRightBottom,
                                     QPointF drawOffsetLeftTop, QPointF drawOffsetRightBottom)
{
    // An invalid shadow image is stored as null, which turns the shadow off in shadowRect.
    m_shadow = image && image->isValid() ? image : nullptr;
    m_sliceLeftTop = sliceSizeLeftTop;
    m_sliceRightBottom = sliceSizeRightBottom;
    m_drawOffsetLeftTop = drawOffsetLeftTop;
    m_drawOffsetRightBottom = drawOffsetRightBottom;
    setNeedsDisplay();
}

QRectF CropPreviewView::shadowRect() const
{
    // An empty rect tells drawRect to skip the shadow.
    if (!m_shadow || !m_picture || !imageNormal() || !shadowEnabled())
        return QRectF();
    const QRectF i = imageVisibleViewRect();
    const QPointF lt = m_drawOffsetLeftTop, rb = m_drawOffsetRightBottom;
    // y grows upwards: the bottom offset lowers the origin, the top one adds to the height.
    return QRectF(i.x() - lt.x(), i.y() - rb.y(), i.width() + lt.x() + rb.x(), i.height() + lt.y() + rb.y());
}

void CropPreviewView::setFrame(const kpv::Rect &frame)
{
    // Only a size change resets the bounds, aborts a zoom and redraws, so a frame move of the same
    // size keeps the current zoom.
    const bool sameSize = frame.size == this->frame().size;
    kpv::View::setFrame(frame);
    if (sameSize)
        return;
    setViewBounds(toQRect(bounds()));
    abortZoom();
    redrawImage();
}

void CropPreviewView::drawRect(const kpv::Rect &)
{
    kpv::GraphicsContext *gc = kpv::GraphicsContext::current();
    if (!gc || !m_picture || !imageNormal())
        return;
    // The window went over to a screen of another density while the crop was shown.
    if (followWindowDensity())
        redrawImage();
    const QRectF shadow = shadowRect();
    if (!shadow.isEmpty()) {
        const kpv::Size picture = m_shadow->size();
        for (const LMOpenGLShadowTexture::Part &part :
             LMOpenGLShadowTexture::shadowParts(shadow, QSizeF(picture.width, picture.height), m_sliceLeftTop,
                                                m_sliceRightBottom)) {
            if (part.destination.width() <= 0 || part.destination.height() <= 0)
                continue;
            // The parts count picture rows from the top; the image's own coordinates from the bottom.
            const QRectF &q = part.picture;
            gc->drawImage(*m_shadow, toRect(part.destination),
                          kpv::Rect(q.x(), picture.height - q.y() - q.height(), q.width(), q.height()));
        }
    }
    // Smoothing is set inside a saved state so it does not carry into later drawing.
    gc->saveGraphicsState();
    gc->painter()->setRenderHint(QPainter::SmoothPixmapTransform, true);
    gc->drawImage(*m_picture, toRect(imageVisibleViewRect()));
    gc->restoreGraphicsState();
}

QPointF CropPreviewView::pointInView(const kpv::Event &e) const
{
    const kpv::Point p = convertPointFromView(e.locationInWindow(), nullptr);
    return QPointF(p.x, p.y);
}

void CropPreviewView::scrollWheel(const kpv::Event &e)
{
    if (!handleScrollWheel(e, pointInView(e)))
        kpv::View::scrollWheel(e);
}

void CropPreviewView::magnifyWithEvent(const kpv::Event &e)
{
    // On a touch screen the first finger of a pinch arrives as a press: it does not drag too.
    m_dragging = false;
    if (!handleMagnify(e))
        kpv::View::magnifyWithEvent(e);
}

void CropPreviewView::smartMagnifyWithEvent(const kpv::Event &e)
{
    if (!handleSmartMagnify())
        kpv::View::smartMagnifyWithEvent(e);
}

// A press starts a pan only when the model takes it for that click count and the image can be
// dragged at that point. A running zoom timer is stopped first so it does not fight the drag.
void CropPreviewView::mouseDown(const kpv::Event &e)
{
    const QPointF p = pointInView(e);
    if (!takesMouseDown(p, e.clickCount()) || !canDragImage(p)) {
        kpv::View::mouseDown(e);
        return;
    }
    stopZoomTimer();
    m_dragging = true;
    m_dragPoint = p;
    kpv::Cursor::closedHandCursor().set();
}

void CropPreviewView::mouseDragged(const kpv::Event &e)
{
    if (!m_dragging) {
        kpv::View::mouseDragged(e);
        return;
    }
    // The delta since the last event is applied and the reference point then moves on, so each
    // step is relative to the previous one.
    const QPointF p = pointInView(e);
    moveImageByDeltaPoint(p - m_dragPoint);
    m_dragPoint = p;
}

void CropPreviewView::mouseUp(const kpv::Event &e)
{
    if (!m_dragging) {
        kpv::View::mouseUp(e);
        return;
    }
    // Ending a pan asks the model to rebuild its draw content and requests a redraw.
    m_dragging = false;
    kpv::Cursor::arrowCursor().set();
    setNeedsUpdateDrawContent();
}

void CropPreviewView::setNeedsUpdateDrawContent()
{
    LMImageViewModel::setNeedsUpdateDrawContent();
    setNeedsDisplay();
}

// Any old timer is dropped before a new one is made, so at most one runs, and switching to
// synchronous leaves none.
void CropPreviewView::setLayerAsynchronous(bool asynchronous)
{
    if (asynchronous == isLayerAsynchronous())
        return;
    LMImageViewModel::setLayerAsynchronous(asynchronous);
    if (m_frameTimer) {
        m_frameTimer->invalidate();
        m_frameTimer.reset();
    }
    if (asynchronous)
        m_frameTimer = kpv::Timer::scheduled(
            kFrameInterval, true,
            [this](kpv::Timer &) {
                advanceZoomForFrame();
                setNeedsDisplay();
            },
            kpv::TimerMode::Common);
}
