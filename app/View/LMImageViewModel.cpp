/*
 * Holds where the current photo sits in the view (scale, fit-in mode, turn and flip angle, offset)
 * and maps between view points and raw-image pixels. Geometry starts from the view bounds less the
 * margins (getBoundsForFitin), which give the fit-in scale and the centre that
 * matrixFromOriginalImageToView builds its chain around. The inverse of that matrix, guarded by
 * invertible, maps view rects back to the image. Every change of scale or offset ends in
 * setNewScale, the one place here that commits m_fitinMode, m_angleRotate, m_offset and m_scale,
 * and which then posts the change notifications. New offsets hold an image point under a view
 * point, are kept inside the fit-in bounds and, at scale 1, are snapped to whole device pixels.
 */
#include "View/LMImageViewModel.h"

#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"

#include <algorithm>
#include <cmath>

// Notification names posted through postNotification; the first three go out from
// postNotificationByOldScale, the fourth from redrawImage.
const char *const LMOpenGLViewDoChangeScaleNotification = "doChangeScale";
const char *const LMOpenGLViewDoMoveImageNotification = "doMoveImage";
const char *const LMOpenGLViewDidChangeImageVisibleRectNotification = "didChangeImageVisibleRect";
const char *const LMOpenGLViewDidChangeCurFitinScaleNotification = "didChangeCurFitinScale";
const char *const LMOpenGLViewBeginRotateNotification = "beginRotate";
const char *const LMOpenGLViewEndRotateNotification = "endRotate";

namespace {

// Matrices are two rows (a b c; d e f) with c and f the translation, as the determinant in
// invertible reads them.
LMMatrix translationMatrix(double x, double y) { return LMMatrix{1, 0, x, 0, 1, y}; }
LMMatrix scaleMatrix(double x, double y) { return LMMatrix{x, 0, 0, 0, y, 0}; }

bool isFiniteMatrix(const LMMatrix &m)
{
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) && std::isfinite(m.e) &&
           std::isfinite(m.f);
}

// The inverse, or nullopt for a matrix that flattens the plane (a flip seen edge-on, a viewport
// squeezed to nothing): its inverse would fill every later result with NaN.
std::optional<LMMatrix> invertible(const LMMatrix &m)
{
    // Determinant of the linear part; it is zero when an axis is turned edge-on. The second check
    // catches a finite but tiny determinant whose inverse overflows.
    const double det = m.a * m.e - m.b * m.d;
    if (det == 0.0 || !std::isfinite(det))
        return std::nullopt;
    LMMatrix inv = LMInverseMatrix(m);
    if (!isFiniteMatrix(inv))
        return std::nullopt;
    return inv;
}

// Whole-pixel rect that holds `r` (an empty rect gives the zero rect).
QRectF integralRect(const QRectF &r)
{
    // The negated tests also treat NaN sizes as empty. Example: (0.2, 1.7, 3.1, 0.5) spans
    // 0.2..3.3 and 1.7..2.2, giving (0, 1, 4, 2).
    if (!(r.width() > 0) || !(r.height() > 0))
        return QRectF();
    const double x0 = std::floor(r.x()), y0 = std::floor(r.y());
    const double x1 = std::ceil(r.x() + r.width()), y1 = std::ceil(r.y() + r.height());
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

QRectF intersection(const QRectF &a, const QRectF &b)
{
    const double x0 = std::max(a.left(), b.left()), y0 = std::max(a.top(), b.top());
    const double x1 = std::min(a.x() + a.width(), b.x() + b.width());
    const double y1 = std::min(a.y() + a.height(), b.y() + b.height());
    // Rects that only touch, or don't meet, give the zero rect.
    if (!(x1 > x0) || !(y1 > y0))
        return QRectF();
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

// Left and bottom edges included, right and top excluded.
bool pointInRect(QPointF p, const QRectF &r)
{
    // Half-open, so a point on the edge shared by two neighbouring pixels belongs to one only, and
    // x + width itself is outside.
    return p.x() >= r.x() && p.x() < r.x() + r.width() && p.y() >= r.y() && p.y() < r.y() + r.height();
}

QPointF centreOf(const QRectF &r) { return QPointF(r.x() + r.width() / 2, r.y() + r.height() / 2); }

} // namespace

LMImageViewModel::LMImageViewModel() = default;
LMImageViewModel::~LMImageViewModel() = default;

double LMImageViewModel::now() const { return kpv::RunLoop::current().now(); }

void LMImageViewModel::postNotification(const char *name) const
{
    kpv::NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(name), notificationObject());
}

void LMImageViewModel::setEnable(bool enable)
{
    // Repeating the current value does nothing, so cursor rects and the frame timer are only
    // touched on a real change.
    if (enable == m_enable)
        return;
    m_enable = enable;
    invalidateCursorRects();
    // A disabled view (another mode over it) shows no new frame: its animation holds with no timer.
    updateFrameSwitchTimer();
}

void LMImageViewModel::setNeedsUpdateDrawContent()
{
    // Only a synchronously drawn layer counts pending content updates; an asynchronous one is left
    // uncounted here.
    if (!m_layerAsynchronous)
        ++m_drawContentUpdates;
}

LMImagePtr LMImageViewModel::imageByImageMode(int mode) const
{
    switch (mode) {
    case ImageModeNormal:
        return m_imageNormal;
    case ImageModeFitin:
        return m_imageFitin;
    case ImageModeBadFile:
        return m_imageBadFile;
    default:
        // Any other mode has no image.
        return nullptr;
    }
}

LMImagePtr LMImageViewModel::validImage() const
{
    // Preference order is normal, fit-in, bad file, so calcFitinScale can size whichever one is
    // set.
    if (m_imageNormal)
        return m_imageNormal;
    if (m_imageFitin)
        return m_imageFitin;
    return m_imageBadFile;
}

QRectF LMImageViewModel::rawFrameRectOf(const LMImagePtr &image) const
{
    // A missing image or base info gives the zero rect; callers test for positive width and
    // height.
    if (!image || !image->originalImgBaseInfo())
        return QRectF();
    return image->originalImgBaseInfo()->rawFrameRect();
}

// ---- Fit-in rule ----

QSizeF LMImageViewModel::viewPortSizeScale() const
{
    // Share of each side left after the margin is taken off both ends. Example: an 800 x 600 view
    // with margin 100 gives (600/800, 400/600) = (0.75, 0.667). A zero side or zero margin gives
    // (1, 1).
    const double w = m_viewBounds.width(), h = m_viewBounds.height();
    if (w == 0 || h == 0 || m_viewPortMargin == 0)
        return QSizeF(1, 1);
    const double m = double(m_viewPortMargin);
    // A margin of half the view or more leaves nothing to draw; never turn that into a mirror.
    return QSizeF(std::max(0.0, (w - 2 * m) / w), std::max(0.0, (h - 2 * m) / h));
}

QRectF LMImageViewModel::getBoundsForFitin() const
{
    const QRectF b = m_viewBounds;
    // The view's y grows upwards, so the bottom margin moves the origin and the top margin only
    // shortens the height.
    double x = b.x() + m_leftMargin, y = b.y() + m_bottomMargin;
    double w = std::max(0.0, b.width() - m_leftMargin - m_rightMargin);
    double h = std::max(0.0, b.height() - m_topMargin - m_bottomMargin);
    // The centre on a whole device pixel, so that a picture shown 1:1 lands on whole pixels: even
    // sizes in device pixels from a corner on one. At a whole ratio every point starts a pixel;
    // at 1.5 a point may end halfway through one, and an odd height in points put the centre a
    // quarter of a pixel off, every row of a photo at 100% drawn across two. Rows are whole as
    // the screen counts them, down from the view's top.
    const double r = pixelRatio() > 0 ? pixelRatio() : 1.0;
    const double phase = rowPhase();
    // The 1e-9 keeps a value already on a pixel (10.5 at ratio 2 is 21) from going up one. Example
    // for y: ratio 1.5 and a view top at device 999.5 give phase 0.5; y 0 goes to (0 + 0.5) / 1.5
    // = 0.333, which is 999.5 - 0.5 = 999 whole pixels below the top.
    const double x0 = std::ceil(x * r - 1e-9) / r, y0 = (std::ceil(y * r - phase - 1e-9) + phase) / r;
    w = std::max(0.0, w - (x0 - x));
    h = std::max(0.0, h - (y0 - y));
    // Trims to an even number of device pixels so the centre falls on one. Example: ratio 1.5 and
    // width 101 make 151.5 pixels; 2 * floor(75.75) = 150, back to 100 points. At a whole ratio on
    // a retina screen the sizes are kept.
    if (!isRetinaScreen() || r != std::floor(r)) {
        w = 2 * std::floor(w * r / 2 + 1e-9) / r;
        h = 2 * std::floor(h * r / 2 + 1e-9) / r;
    }
    return QRectF(x0, y0, w, h);
}

double LMImageViewModel::rowPhase() const
{
    const double r = pixelRatio();
    // The top edge in device pixels; the phase is its fractional part. Example: ratio 1.5 and a
    // top at 666.333 points give 999.5 and a phase of 0.5.
    const double top = (m_viewBounds.y() + m_viewBounds.height()) * r;
    // Rounding noise of the points (a top of 999.9999999) is no fraction of a pixel.
    const double phase = top - std::floor(top + 1e-6);
    return phase > 0 ? phase : 0.0;
}

double LMImageViewModel::calcFitinScaleForImage(const LMFileImgBaseInfoPtr &info, const LMImageRotateAngle &angle) const
{
    // Bounding rect of the raw frame after its orientation and the user turn; flips don't change
    // it. A turn off a right angle widens the box and lowers the scale.
    const QRectF raw = info ? info->rawFrameRect() : QRectF();
    const QRectF r = LMTransformRect(LMRotateDegreeMatrix(double(info ? info->orientationAngle() : 0) + angle.angleRotate()), raw);
    const QRectF f = getBoundsForFitin();
    if (f.width() == 0 || f.height() == 0 || !(r.width() > 0) || !(r.height() > 0))
        return 0.0;
    // Multiplying by the ratio puts the scale in device pixels per image pixel, as the matrix
    // divides it out again. Example: 800 x 600 bounds, ratio 2 and a 4000 x 3000 image give
    // min(0.2, 0.2) * 2 = 0.4; a 400 x 300 image gives 4, capped to 1 outside
    // ScaleModeFitinEnlarge.
    double s = std::min(f.width() / r.width(), f.height() / r.height()) * pixelRatio();
    if (m_curScaleMode != ScaleModeFitinEnlarge)
        s = std::min(s, 1.0);
    return s;
}

double LMImageViewModel::calcFitinScale() const
{
    const LMImagePtr image = validImage();
    return calcFitinScaleForImage(image ? image->originalImgBaseInfo() : nullptr, m_angleRotate);
}

double LMImageViewModel::calcMinScaleByFitinScale(double fitinScale) const
{
    // The floor is 0.01; with the limit on, the fit-in scale becomes the minimum, and a zero
    // fit-in scale still leaves 0.01.
    return m_limitFitinBeMinScale ? std::max(0.01, fitinScale) : 0.01;
}

double LMImageViewModel::curMinScale() const { return calcMinScaleByFitinScale(calcFitinScale()); }

double LMImageViewModel::minScaleByNewAngle(const LMImageRotateAngle &angle) const
{
    // Reads m_imageNormal only, unlike curMinScale, which goes through validImage.
    return calcMinScaleByFitinScale(
        calcFitinScaleForImage(m_imageNormal ? m_imageNormal->originalImgBaseInfo() : nullptr, angle));
}

double LMImageViewModel::scale() const
{
    // In fit-in mode the scale follows the current bounds without m_scale being updated. A zero
    // scale (no image, empty bounds) is reported as 1.
    const double s = m_fitinMode ? calcFitinScale() : m_scale;
    return s == 0.0 ? 1.0 : s;
}

// ---- Committing geometry ----

void LMImageViewModel::setScale(double scale)
{
    // Ends any turn and zoom under way before committing; checkUpdateFitinMode is true, so landing
    // exactly on the fit-in scale turns fit-in mode on.
    endRotate();
    abortZoom();
    setScale(scale, std::nullopt, true);
}

void LMImageViewModel::setScale(double scale, const std::optional<QPointF> &holdPosition, bool checkUpdateFitinMode)
{
    adjustDispImageByNewScale(scale, checkUpdateFitinMode, m_angleRotate, holdPosition, false);
}

void LMImageViewModel::adjustDispImageByNewScale(double scale, bool checkUpdateFitinMode, const LMImageRotateAngle &angle,
                                                 const std::optional<QPointF> &holdPosition, bool forceUpdateDrawContent)
{
    if (!m_imageNormal || !std::isfinite(scale))
        return;
    const QRectF f = getBoundsForFitin();
    // A hold point outside the fit-in bounds falls back to their centre.
    const QPointF h = holdPosition && pointInRect(*holdPosition, f) ? *holdPosition : centreOf(f);
    // Clamped into [minimum for this angle, m_curMaxScale]; the maximum wins if the two cross.
    // Example: with minimum 0.25 and maximum 8, 20 gives 8 and 0.1 gives 0.25.
    const double s = std::min(std::max(minScaleByNewAngle(angle), scale), m_curMaxScale);
    const QPointF o = calcNewOffsetByNewScale(s, angle, h);
    setNewScale(s, checkUpdateFitinMode, angle, o, forceUpdateDrawContent, true);
}

QRectF LMImageViewModel::originalRectShownAtScale(double scale, const std::optional<QPointF> &holdPosition) const
{
    // Works out, committing nothing, the raw-image rect the whole view (not only the fit-in
    // bounds) would show at `scale`, placed as adjustDispImageByNewScale would place it; an
    // edge-on matrix gives the whole raw frame.
    if (!m_imageNormal || !std::isfinite(scale))
        return QRectF();
    const QRectF f = getBoundsForFitin();
    const QPointF h = holdPosition && pointInRect(*holdPosition, f) ? *holdPosition : centreOf(f);
    const double s = std::min(std::max(minScaleByNewAngle(m_angleRotate), scale), m_curMaxScale);
    const QPointF o = calcNewOffsetByNewScale(s, m_angleRotate, h);
    const std::optional<LMMatrix> inv = invertible(matrixFromOriginalImageToView(
        m_imageNormal, s, m_angleRotate, o, f, viewPortSizeScale(), pixelRatio()));
    const QRectF raw = rawFrameRectOf(m_imageNormal);
    if (!inv)
        return raw;
    return intersection(integralRect(LMTransformRect(*inv, m_viewBounds)), raw);
}

void LMImageViewModel::setRegionTiles(std::vector<LMRegionTilePtr> tiles)
{
    m_regionTiles = std::move(tiles);
    // The hook runs after the tiles are stored.
    didChangeRegionTiles();
}

void LMImageViewModel::setNewScale(double scale, bool checkUpdateFitinMode, const LMImageRotateAngle &angle,
                                   QPointF offset, bool forceUpdateDrawContent, bool notifyFlag)
{
    if (!m_imageNormal)
        return;
    // A NaN offset would poison every later mapping; keep the placement that still works.
    if (!std::isfinite(offset.x()) || !std::isfinite(offset.y()))
        offset = m_offset;
    const bool oldFitin = m_fitinMode;
    const LMImageRotateAngle oldAngle = m_angleRotate;
    const QPointF oldOffset = m_offset;
    const double oldScale = this->scale();
    // An exact comparison: fit-in mode turns on only for the very value calcFitinScaleForImage
    // gives for this angle. With checkUpdateFitinMode false the mode is kept as it was, which
    // setOffset relies on.
    const bool newFitin =
        checkUpdateFitinMode ? calcFitinScaleForImage(m_imageNormal->originalImgBaseInfo(), angle) == scale : oldFitin;
    // While fit-in mode stays on, a different scale alone is no change, since scale() follows the
    // fit-in scale anyway.
    const bool changed = newFitin != oldFitin || (!oldFitin && oldScale != scale) || !oldAngle.isEqual(angle) ||
                         oldOffset != offset;
    // forceUpdateDrawContent commits and notifies even when nothing moved; redrawImage uses it
    // after the bounds change.
    if (!changed && !forceUpdateDrawContent)
        return;
    // Fields are committed before notifying, so postNotificationByOldScale compares the new
    // scale() against the old one.
    m_fitinMode = newFitin;
    m_angleRotate = angle;
    m_offset = offset;
    m_scale = scale;
    setNeedsUpdateDrawContent();
    invalidateCursorRects();
    if (notifyFlag)
        postNotificationByOldScale(oldScale, oldAngle, oldOffset, forceUpdateDrawContent);
}

void LMImageViewModel::postNotificationByOldScale(double oldScale, const LMImageRotateAngle &oldAngle, QPointF oldOffset,
                                                  bool forceNotifyImageVisibleRectChanged)
{
    // scale() here reflects fit-in mode, so a mode switch at an unchanged shown scale posts
    // nothing for scale.
    const bool scaleChanged = scale() != oldScale;
    const bool offsetChanged = m_offset != oldOffset;
    if (scaleChanged)
        postNotification(LMOpenGLViewDoChangeScaleNotification);
    if (offsetChanged)
        postNotification(LMOpenGLViewDoMoveImageNotification);
    // The visible-rect notice goes out for any of the changes, or when forced.
    if (offsetChanged || scaleChanged || !m_angleRotate.isEqual(oldAngle) || forceNotifyImageVisibleRectChanged)
        postNotification(LMOpenGLViewDidChangeImageVisibleRectNotification);
}

void LMImageViewModel::setOffset(QPointF offset)
{
    if (offset == m_offset)
        return;
    // Keeps the shown scale and the fit-in mode; in fit-in mode m_scale picks up the fit-in value.
    setNewScale(scale(), false, m_angleRotate, offset, false, true);
}

void LMImageViewModel::moveImageByDeltaPoint(QPointF delta)
{
    // The delta is in view points; the moved rect is clamped by calcOffsetFromImageViewRect, so a
    // drag past an edge stops there.
    const QRectF v = imageVisibleViewRect();
    const QRectF moved = v.translated(delta);
    setOffset(calcOffsetFromImageViewRect(v, moved, scale(), pixelRatio()));
    // Panned while a zoom runs: the zoom goes on about what is now under its hold point.
    if (isZoomTimerRunning())
        m_zoomImagePoint = imagePointHeldAt(zoomHoldViewPoint(zoomHoldPosition()));
}

void LMImageViewModel::setFitinLeftMargin(double left, double top, double right, double bottom)
{
    // Sets all four margins; the same four values do nothing.
    if (left == m_leftMargin && top == m_topMargin && right == m_rightMargin && bottom == m_bottomMargin)
        return;
    // As for a new size: a zoom under way lands first (full screen hides the bars around the view).
    finishZoom(true);
    m_leftMargin = left;
    m_topMargin = top;
    m_rightMargin = right;
    m_bottomMargin = bottom;
    // After the margins change, the placement is recomputed against the new bounds, forced so draw
    // content and the visible rect are refreshed.
    endRotate();
    redrawImage();
}

void LMImageViewModel::setViewPortMargin(int64_t margin)
{
    // No placement is recomputed; the new viewPortSizeScale takes effect in the next matrix built.
    m_viewPortMargin = margin;
    setNeedsUpdateDrawContent();
    invalidateCursorRects();
}

void LMImageViewModel::redrawImage()
{
    if (!m_imageNormal)
        return;
    // With checkUpdateFitinMode true a fit-in view stays fit-in, as scale() already gives the
    // fit-in scale of the new bounds.
    adjustDispImageByNewScale(scale(), true, m_angleRotate, std::nullopt, true);
    // Posted on every call, whether or not the fit-in scale changed.
    postNotification(LMOpenGLViewDidChangeCurFitinScaleNotification);
}

bool LMImageViewModel::needOptimizeDrawImage() const { return isZoomTimerRunning(); }

void LMImageViewModel::switchToScaleMode(int64_t mode)
{
    const int64_t previous = m_curScaleMode;
    // The mode is stored even when nothing else happens, since calcFitinScaleForImage reads it for
    // the enlarge cap.
    m_curScaleMode = mode;
    if (!m_enable || m_inArrowKeyZoomSession || !m_imageNormal)
        return;
    double target = 0;
    int source = 0;
    switch (mode) {
    case ScaleModeFitin:
        // Leaving the enlarge mode brings the cap back and changes the fit-in scale, so that case
        // still zooms. Example: a 400 x 300 image in 800 x 600 bounds at ratio 1 goes from 2 back
        // to 1.
        if (m_fitinMode && previous != ScaleModeFitinEnlarge)
            return;
        target = calcFitinScale();
        source = ZoomSourceFitin;
        break;
    case ScaleModeActualSize:
        if (scale() == 1.0)
            return;
        target = 1.0;
        source = ZoomSourceActualSize;
        break;
    case ScaleModeFitinEnlarge:
        target = calcFitinScale();
        source = ZoomSourceFitinEnlarge;
        break;
    // Any other mode zooms to the maximum.
    default:
        if (scale() == m_curMaxScale)
            return;
        target = m_curMaxScale;
        source = ZoomSourceMaximum;
        break;
    }
    endRotate();
    if (m_animationZoom) {
        // A zoom already running from the same source is left alone; otherwise one is started,
        // zooming in when the target exceeds the shown scale.
        if (isZoomTimerRunning() && zoomTimerUserInfo().value(QStringLiteral("zoomSource")).toInt() == source)
            return;
        startZoomTimerForType(source, target > scale(), target, std::nullopt, 0.0, false, m_curMaxScale);
    } else {
        abortZoom();
        setScale(target, std::nullopt, true);
    }
}

// ---- Matrices and mappings ----

LMMatrix LMImageViewModel::matrixFromOriginalImageToView(const LMImagePtr &image, double scale,
                                                         const LMImageRotateAngle &angle, QPointF offset,
                                                         const QRectF &fitinBounds, QSizeF viewPortSizeScale,
                                                         double pixelRatio)
{
    const LMFileImgBaseInfoPtr info = image ? image->originalImgBaseInfo() : nullptr;
    const QSizeF raw = info ? info->rawFrameSize() : QSizeF();
    const double r = pixelRatio > 0 ? pixelRatio : 1.0;
    // Each `then` multiplies on the left, so steps apply in the order written: centre the frame on
    // the origin, orient, flip rows to the view's upward y, scale, turn, shrink by the viewport
    // share, offset, flip, and move to the fit-in centre.
    LMMatrix m = translationMatrix(-raw.width() / 2, -raw.height() / 2);
    auto then = [&m](const LMMatrix &x) { m = LMMultiplyMatrices(x, m); };
    then(LMRotateDegreeMatrix(double(info ? info->orientationAngle() : 0)));
    if (info && info->isOrientationMirrored())
        then(LMRotateDegreeMatrixByAxisY(180)); // orientations 2, 4, 5 and 7 mirror after the turn
    then(LMRotateDegreeMatrixByAxisX(180)); // image rows run down, view y runs up
    // Dividing by the ratio turns device pixels per image pixel into points. Example: scale 0.4 at
    // ratio 2 draws a 4000 x 3000 frame as 800 x 600 points.
    then(scaleMatrix(scale / r, scale / r));
    then(LMRotateDegreeMatrix(-angle.angleRotate()));
    then(scaleMatrix(viewPortSizeScale.width(), viewPortSizeScale.height()));
    // The offset comes after scale and turn, so it is in view points, but before the flips, which
    // is why calcOffsetFromImageViewRect un-flips a move.
    then(translationMatrix(offset.x(), offset.y()));
    then(LMRotateDegreeMatrixByAxisY(-angle.angleHorizontalFlip()));
    then(LMRotateDegreeMatrixByAxisX(-angle.angleVerticalFlip()));
    then(translationMatrix(fitinBounds.x() + fitinBounds.width() / 2, fitinBounds.y() + fitinBounds.height() / 2));
    return m;
}

LMMatrix LMImageViewModel::matrixFromViewToOriginalImage(const LMImagePtr &image, double scale,
                                                         const LMImageRotateAngle &angle, QPointF offset,
                                                         const QRectF &fitinBounds, QSizeF viewPortSizeScale,
                                                         double pixelRatio)
{
    return LMInverseMatrix(
        matrixFromOriginalImageToView(image, scale, angle, offset, fitinBounds, viewPortSizeScale, pixelRatio));
}

LMMatrix LMImageViewModel::matrixFromRawImageCropRectToVisualCropRect(const LMImagePtr &image,
                                                                      const LMImageRotateAngle &angle)
{
    // The same chain without scale, viewport share, offset or placement: image pixels stay one
    // unit each and the frame stays centred on the origin; the crop conversions below shift it to
    // a corner.
    const LMFileImgBaseInfoPtr info = image ? image->originalImgBaseInfo() : nullptr;
    const QSizeF raw = info ? info->rawFrameSize() : QSizeF();
    LMMatrix m = translationMatrix(-raw.width() / 2, -raw.height() / 2);
    auto then = [&m](const LMMatrix &x) { m = LMMultiplyMatrices(x, m); };
    then(LMRotateDegreeMatrix(double(info ? info->orientationAngle() : 0)));
    if (info && info->isOrientationMirrored())
        then(LMRotateDegreeMatrixByAxisY(180));
    then(LMRotateDegreeMatrixByAxisX(180));
    then(LMRotateDegreeMatrix(-angle.angleRotate()));
    then(LMRotateDegreeMatrixByAxisY(-angle.angleHorizontalFlip()));
    then(LMRotateDegreeMatrixByAxisX(-angle.angleVerticalFlip()));
    return m;
}

LMMatrix LMImageViewModel::currentMatrix() const
{
    // Built fresh on each call from scale(), so it follows the fit-in scale of the current bounds.
    return matrixFromOriginalImageToView(m_imageNormal, scale(), m_angleRotate, m_offset, getBoundsForFitin(),
                                         viewPortSizeScale(), pixelRatio());
}

std::optional<LMMatrix> LMImageViewModel::currentInverseMatrix() const { return invertible(currentMatrix()); }

QRectF LMImageViewModel::mapToOriginalRect(const QRectF &rect, bool alignBorder) const
{
    return mapToOriginalRect(rect, alignBorder, m_imageNormal);
}

QRectF LMImageViewModel::mapToOriginalRect(const QRectF &rect, bool alignBorder, const LMImagePtr &image) const
{
    const std::optional<LMMatrix> inv = invertible(matrixFromOriginalImageToView(
        image, scale(), m_angleRotate, m_offset, getBoundsForFitin(), viewPortSizeScale(), pixelRatio()));
    const QRectF raw = rawFrameRectOf(image);
    if (!inv) {
        // Edge-on, a sliver of the view can reach any row or column of the image.
        return alignBorder ? raw : QRectF();
    }
    // Widened to whole pixels: (10.4, 3.2, 5, 5) becomes (10, 3, 6, 6).
    QRectF r = integralRect(LMTransformRect(*inv, rect));
    if (alignBorder)
        r = intersection(r, raw);
    return r;
}

QRectF LMImageViewModel::mapToImageRect(const QRectF &rect) const { return mapToImageRect(rect, m_imageNormal); }

QRectF LMImageViewModel::mapToImageRect(const QRectF &rect, const LMImagePtr &image) const
{
    // An image with no pixels or a raw frame with no area maps to the zero rect.
    if (!image || image->width() == 0 || image->height() == 0)
        return QRectF();
    const QRectF raw = rawFrameRectOf(image);
    if (!(raw.width() > 0) || !(raw.height() > 0))
        return QRectF();
    const QRectF r = mapToOriginalRect(rect, true, image);
    // Raw-frame coordinates are scaled to the image's own pixels. Example: a 4000 x 3000 frame and
    // a 1000 x 750 image give 0.25, so (400, 300, 800, 600) becomes (100, 75, 200, 150).
    const double sx = double(image->width()) / raw.width(), sy = double(image->height()) / raw.height();
    return QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy);
}

QPointF LMImageViewModel::convertToOriginalImagePointForPoint(QPointF point) const
{
    const std::optional<LMMatrix> inv = currentInverseMatrix();
    if (!inv)
        return QPointF();
    const QPointF p = LMTransformPoint(*inv, point);
    // Floored so a point gives the pixel that holds it; with no inverse the zero point comes back.
    return QPointF(std::floor(p.x()), std::floor(p.y()));
}

bool LMImageViewModel::isPointOnImage(QPointF point) const
{
    const std::optional<LMMatrix> inv = currentInverseMatrix();
    // An edge-on matrix counts as off the image.
    return inv && pointInRect(LMTransformPoint(*inv, point), rawFrameRectOf(m_imageNormal));
}

bool LMImageViewModel::canDragImage(QPointF point) const
{
    return isPointOnImage(point) && canDragImageWithoutCheckCursorPosition();
}

bool LMImageViewModel::canDragImageWithoutCheckCursorPosition() const
{
    return canDragImageAt(scale(), m_angleRotate, m_offset);
}

bool LMImageViewModel::canDragImageWhenSettled() const
{
    if (!m_imageNormal)
        return false;
    // During a zoom the answer is taken at the scale and offset it lands on, not the ones shown
    // mid-animation.
    if (isZoomTimerRunning()) {
        const double s = zoomLandingScale();
        return canDragImageAt(s, m_angleRotate, zoomOffsetForScale(s));
    }
    return canDragImageWithoutCheckCursorPosition();
}

QPointF LMImageViewModel::zoomHoldViewPoint(const std::optional<QPointF> &holdPosition) const
{
    const QRectF f = getBoundsForFitin();
    return holdPosition && pointInRect(*holdPosition, f) ? *holdPosition : centreOf(f);
}

QPointF LMImageViewModel::zoomOffsetForScale(double scale) const
{
    const QPointF h = zoomHoldViewPoint(zoomHoldPosition());
    // Outside a zoom the image point is read from the current placement; during one, the point in
    // m_zoomImagePoint is held for every step, so clamping of earlier steps does not shift it.
    if (!isZoomTimerRunning())
        return calcNewOffsetByNewScale(scale, m_angleRotate, h);
    return offsetHoldingImagePoint(scale, m_angleRotate, m_zoomImagePoint, h);
}

void LMImageViewModel::applyZoomScale(double scale, bool checkUpdateFitinMode)
{
    if (!m_imageNormal || !std::isfinite(scale))
        return;
    // Same clamp as adjustDispImageByNewScale.
    const double s = std::min(std::max(minScaleByNewAngle(m_angleRotate), scale), m_curMaxScale);
    setNewScale(s, checkUpdateFitinMode, m_angleRotate, zoomOffsetForScale(s), false, true);
}

bool LMImageViewModel::canDragImageAt(double scale, const LMImageRotateAngle &angle, QPointF offset) const
{
    if (!m_imageNormal)
        return false;
    const QRectF f = getBoundsForFitin();
    const QRectF raw = rawFrameRectOf(m_imageNormal);
    const std::optional<LMMatrix> inv = invertible(
        matrixFromOriginalImageToView(m_imageNormal, scale, angle, offset, f, viewPortSizeScale(), pixelRatio()));
    // Edge-on, a sliver of the bounds can reach any row or column of the image.
    const QRectF m = inv ? intersection(integralRect(LMTransformRect(*inv, f)), raw) : raw;
    // Draggable when the part of the image inside the fit-in bounds is smaller than the frame on
    // either axis, that is when the image overflows them. Edge-on leaves m equal to raw, so
    // nothing drags.
    return raw.width() > m.width() || raw.height() > m.height();
}

QRectF LMImageViewModel::imageVisibleViewRect() const
{
    // The whole raw frame in view points; it may reach past the view.
    return imageVisibleViewRectByOriginalImageRect(rawFrameRectOf(m_imageNormal));
}

QRectF LMImageViewModel::imageVisibleViewRectByOriginalImageRect(const QRectF &rect) const
{
    return LMTransformRect(currentMatrix(), rect);
}

QRectF LMImageViewModel::calcFitinVisibleViewRectForImageWithoutModified(const LMImagePtr &image) const
{
    // A default angle and a zero offset, so the user's turn and pan don't count.
    const double s = calcFitinScaleForImage(image ? image->originalImgBaseInfo() : nullptr, LMImageRotateAngle());
    return calcVisibleViewRectForImageWithoutModified(image, s);
}

QRectF LMImageViewModel::calcVisibleViewRectForImageWithoutModified(const LMImagePtr &image, double scale) const
{
    const LMMatrix m = matrixFromOriginalImageToView(image, scale, LMImageRotateAngle(), QPointF(), getBoundsForFitin(),
                                                     viewPortSizeScale(), pixelRatio());
    return LMTransformRect(m, rawFrameRectOf(image));
}

QRectF LMImageViewModel::adjustImageViewRectInFitinBounds(QRectF rect) const
{
    const QRectF f = getBoundsForFitin();
    const QRectF v = m_viewBounds;
    const QMarginsF covered = m_coveredEdges ? m_coveredEdges() : QMarginsF();
    // One axis at a time: centre what fits, otherwise close any gap at an edge, where the part
    // of the view under what stays over it (`low` and `high` from the view's ends) counts as gap.
    auto adjust = [](double pos, double len, double fPos, double fLen, double vPos, double vLen, double low,
                     double high) {
        // Example on one axis: bounds and view 0..800, nothing covered, len 1200 give greatest 0
        // and least -400; pos 100 moves to 0, pos -500 to -400. With 50 covered at the low end,
        // greatest becomes 50.
        if (len <= fLen)
            return fPos + fLen / 2 - len / 2;
        const double greatest = std::max(fPos, vPos + low);
        const double least = std::min(fPos + fLen, vPos + vLen - high) - len;
        // len > fLen: the least never passes the greatest while the covered parts leave any view.
        return least <= greatest ? std::clamp(pos, least, greatest) : fPos + fLen / 2 - len / 2;
    };
    rect.moveLeft(adjust(rect.x(), rect.width(), f.x(), f.width(), v.x(), v.width(), covered.left(), covered.right()));
    // The view's y grows upwards: its bottom edge is the low end.
    rect.moveTop(adjust(rect.y(), rect.height(), f.y(), f.height(), v.y(), v.height(), covered.bottom(), covered.top()));
    return rect;
}

QPointF LMImageViewModel::calcOffsetFromImageViewRect(const QRectF &from, const QRectF &to, double scale,
                                                      double pixelRatio) const
{
    // `from` must be the rect shown at the current m_offset, since the centre shift is added to
    // that offset.
    const QRectF b = adjustImageViewRectInFitinBounds(to);
    QPointF d = centreOf(b) - centreOf(from);
    // The offset is applied before the flips, so a move on screen is un-flipped first. Mid-flip the
    // axis may be edge-on; then the move is taken as it is.
    const LMMatrix flip = LMMultiplyMatrices(LMRotateDegreeMatrixByAxisY(-m_angleRotate.angleHorizontalFlip()),
                                             LMRotateDegreeMatrixByAxisX(-m_angleRotate.angleVerticalFlip()));
    if (const std::optional<LMMatrix> inv = invertible(flip))
        d = LMTransformPoint(*inv, d);
    // Only at scale 1, one image pixel per device pixel, is the offset snapped.
    if (scale != 1.0)
        return m_offset + d;
    const QRectF at = LMTransformRect(matrixFromOriginalImageToView(m_imageNormal, scale, m_angleRotate, QPointF(),
                                                                    getBoundsForFitin(), viewPortSizeScale(), pixelRatio),
                                      rawFrameRectOf(m_imageNormal));
    // `at` is the image rect at zero offset, whose corner adjustOffset snaps; this view's row
    // phase holds only for its own ratio.
    return adjustOffset(m_offset + d, scale, pixelRatio, at.topLeft(), pixelRatio == this->pixelRatio() ? rowPhase() : 0);
}

QPointF LMImageViewModel::calcNewOffsetByNewScale(double scale, const LMImageRotateAngle &angle, QPointF holdPosition) const
{
    // The image point under the hold position is read at the current placement, then held there at
    // the new scale.
    return offsetHoldingImagePoint(scale, angle, imagePointHeldAt(holdPosition), holdPosition);
}

QPointF LMImageViewModel::imagePointHeldAt(QPointF holdPosition) const
{
    const QRectF r0 = rawFrameRectOf(m_imageNormal);
    const std::optional<LMMatrix> inv = currentInverseMatrix();
    QPointF p = inv ? LMTransformPoint(*inv, holdPosition) : centreOf(r0);
    // A hold over the background falls back to the point under the fit-in centre, which may itself
    // be off the image; with no inverse, the frame's centre is used.
    if (!pointInRect(p, r0))
        p = inv ? LMTransformPoint(*inv, centreOf(getBoundsForFitin())) : centreOf(r0);
    return p;
}

QPointF LMImageViewModel::offsetHoldingImagePoint(double scale, const LMImageRotateAngle &angle, QPointF imagePoint,
                                                  QPointF holdPosition) const
{
    const QRectF r0 = rawFrameRectOf(m_imageNormal);
    const LMMatrix n = matrixFromOriginalImageToView(m_imageNormal, scale, angle, QPointF(), getBoundsForFitin(),
                                                     viewPortSizeScale(), pixelRatio());
    const QPointF q = LMTransformPoint(n, imagePoint);
    // Moves the zero-offset placement so the image point lands on the hold position. Example: the
    // point at (500, 300) and hold (400, 300) shift everything by (-100, 0). The clamping after
    // this may leave it elsewhere.
    const LMMatrix t = LMMultiplyMatrices(translationMatrix(holdPosition.x() - q.x(), holdPosition.y() - q.y()), n);
    return calcOffsetFromImageViewRect(imageVisibleViewRect(), LMTransformRect(t, r0), scale, pixelRatio());
}

QPointF LMImageViewModel::adjustOffset(QPointF offset, double scale, double pixelRatio, QPointF corner, double rowPhase)
{
    if (scale != 1.0)
        return offset;
    // Rounding noise of the matrix chain (a whole offset computed as 29.999999999) must not move
    // the image by a whole pixel, so values within a hair of a step count as on it.
    constexpr double kNoise = 1e-6;
    const double r = pixelRatio > 0 ? pixelRatio : 1.0;
    // The corner's device position with the offset, down to a whole pixel (a row whole from the
    // top), less where the corner lies without it.
    const auto snap = [&](double off, double at, double phase) {
        // Example: ratio 2, corner x 10.3, offset 5: floor(30.6) = 30, less 20.6, over 2 gives
        // 4.7, putting the corner at 15.0, device pixel 30. For y at ratio 1.5 with phase 0.5, a
        // corner at 10 and offset 0 give -0.333, so the corner sits 985 pixels below a top at
        // 999.5.
        return (std::floor((at + off) * r - phase + kNoise) + phase - at * r) / r;
    };
    return QPointF(snap(offset.x(), corner.x(), 0), snap(offset.y(), corner.y(), rowPhase));
}

QRectF LMImageViewModel::rawImageCropRectToVisualCropRect(const QRectF &rect) const
{
    const LMMatrix m = matrixFromRawImageCropRectToVisualCropRect(m_imageNormal, m_angleRotate);
    // g is the whole frame under the same turn; subtracting its corner keeps results inside it.
    // Example: a 4000 x 3000 frame turned a quarter by the user gives g of 3000 x 4000, results
    // within (0, 0, 3000, 4000).
    const QRectF g = LMTransformRect(m, rawFrameRectOf(m_imageNormal));
    return LMTransformRect(m, rect).translated(-g.x(), -g.y());
}

QPointF LMImageViewModel::rawImagePointToVisualPoint(QPointF point) const
{
    const LMMatrix m = matrixFromRawImageCropRectToVisualCropRect(m_imageNormal, m_angleRotate);
    const QRectF g = LMTransformRect(m, rawFrameRectOf(m_imageNormal));
    return LMTransformPoint(m, point) - g.topLeft();
}

QRectF LMImageViewModel::rawImageCropRectFromVisualCropRect(const QRectF &rect) const
{
    const LMMatrix m = matrixFromRawImageCropRectToVisualCropRect(m_imageNormal, m_angleRotate);
    // An edge-on flip gives the zero rect.
    const std::optional<LMMatrix> n = invertible(m);
    if (!n)
        return QRectF();
    const QRectF g = LMTransformRect(m, rawFrameRectOf(m_imageNormal));
    // h is where the visual frame, placed from (0, 0), maps back; subtracting its corner undoes
    // that placement.
    const QRectF h = LMTransformRect(*n, QRectF(0, 0, g.width(), g.height()));
    return LMTransformRect(*n, rect).translated(-h.x(), -h.y());
}
