/*
 * Works out the crop rectangle's geometry as pure functions of rectangles. It covers drag steps on
 * edges and corners, moves, keyboard, wheel and pinch steps, quarter turns, ratio presets, the
 * repair of a collapsed rectangle, and where the size tip and toolbar go. A drag step enters
 * calcVisualTrackRect, which clamps the dragged edge into the whole rectangle.
 * calcAlignVisualDeltaSize then applies any kept ratio, and the origin is rebuilt, snapped to
 * whole pixels for actual rectangles. Keyboard steps take the same path through
 * moveOrResizeVisualActualTrackRect, and CropAspect supplies the ratio turned like the rectangle.
 */
#include "Edit/CropGeometry.h"

#include "Model/LMImageTools.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace {

// Upper bound first, so that a range that is too small yields its lower end.
double clampv(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

// |magnitude| carrying the sign of `like` (a zero `like` counts as positive).
double signedLike(double magnitude, double like) { return like < 0 ? -std::fabs(magnitude) : std::fabs(magnitude); }

// Positions 1 to 3 are the handles on the left edge, and the next helpers group the right (5 to
// 7), lower (1, 7, 8) and upper (3 to 5) handles, so each corner belongs to two groups.
bool isLeftSide(int p) { return p == 1 || p == 2 || p == 3; }
bool isRightSide(int p) { return p == 5 || p == 6 || p == 7; }
bool isLowerSide(int p) { return p == 1 || p == 7 || p == 8; }
bool isUpperSide(int p) { return p == 3 || p == 4 || p == 5; }
bool isCorner(int p) { return p == 1 || p == 3 || p == 5 || p == 7; }

} // namespace

// Example: ratio (3, 2) or (2, 3) with a size of 100 x 200 gives (2, 3), while a square size
// counts as landscape and gives (3, 2).
QSizeF CropAspect::aspectRatioBySize(double width, double height) const
{
    if (!isKept())
        return QSizeF(0, 0);
    const double big = std::max(ratio.width(), ratio.height());
    const double small = std::min(ratio.width(), ratio.height());
    return width >= height ? QSizeF(big, small) : QSizeF(small, big);
}

// std::round already rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
double CropGeometry::roundHalfAway(double v) { return std::round(v); }

QSizeF CropGeometry::calcAlignVisualDeltaSize(const QRectF &r, QSizeF signedSize, int p, const QRectF &W,
                                              const CropAspect &aspect)
{
    double sw = signedSize.width();
    double sh = signedSize.height();
    // Without a kept ratio an edge drag keeps the other dimension at the rectangle's own size, so
    // a left or right step ignores the vertical component.
    if (!aspect.isKept()) {
        if (p == Left || p == Right)
            return QSizeF(sw, r.height());
        if (p == Upper || p == Lower)
            return QSizeF(r.width(), sh);
        return QSizeF(sw, sh);
    }
    const QSizeF ab = aspect.aspectRatioBySize(r.width(), r.height());
    const double a = ab.width();
    const double b = ab.height();
    const double L = r.x(), Rt = r.x() + r.width(), B = r.y(), T = r.y() + r.height();
    const double Wl = W.x(), Wr = W.x() + W.width(), Wb = W.y(), Wt = W.y() + W.height();

    // The opposite corner (ax, ay) stays fixed. The width is clamped into W first and the height
    // follows from it; if that height then leaves W, the width is recomputed from the clamped
    // height. Example: ratio 3:2, sw 30, sh 10 gives w = max(30, 15) = 30 and h = 20, and if only
    // 12 fit vertically the result is (18, 12).
    if (isCorner(p)) {
        // The larger of the dragged width and the width the dragged height asks for.
        const double w = signedLike(std::max(std::fabs(sw), std::fabs(sh) * a / b), sw);
        const double ax = (p == LowerLeft || p == UpperLeft) ? Rt : L;
        const double swc = clampv(ax + w, Wl, Wr) - ax;
        const double h = signedLike(std::fabs(swc) * b / a, sh);
        const double ay = (p == LowerLeft || p == LowerRight) ? T : B;
        const double shc = clampv(ay + h, Wb, Wt) - ay;
        if (std::fabs(h) > std::fabs(shc))
            return QSizeF(signedLike(a * std::fabs(shc) / b, sw), shc);
        return QSizeF(swc, h);
    }
    // An edge drag grows the other dimension evenly about the rectangle's centre, so its
    // half-extent m is limited by the nearer side of W, and when that limit bites the dragged
    // width shrinks to match. Example: ratio 2:1 with sw 40 gives h 20 and m 10 when both sides
    // have room.
    if (p == Left || p == Right) {
        const double h = b * std::fabs(sw) / a;
        const double cy = B + r.height() / 2;
        const double m = std::min({h / 2, Wt - cy, cy - Wb});
        double width = std::fabs(sw);
        if (h / 2 > m)
            width = a * 2 * m / b;
        return QSizeF(signedLike(width, sw), 2 * m);
    }
    // The same rule turned: the width is centred on the rectangle and limited by W's nearer left
    // or right side.
    if (p == Upper || p == Lower) {
        const double w = a * std::fabs(sh) / b;
        const double cx = L + r.width() / 2;
        const double m = std::min({w / 2, Wr - cx, cx - Wl});
        double height = std::fabs(sh);
        if (w / 2 > m)
            height = b * 2 * m / a;
        return QSizeF(2 * m, signedLike(height, sh));
    }
    return QSizeF(sw, sh);
}

QRectF CropGeometry::calcVisualTrackRect(const QRectF &r, int p, QPointF d, const QRectF &W, bool actualRectFlag,
                                         const CropAspect &aspect)
{
    const double Wl = W.x(), Wr = W.x() + W.width(), Wb = W.y(), Wt = W.y() + W.height();
    double dx = d.x(), dy = d.y();
    if (p == Inside) {
        if (actualRectFlag) {
            dx = roundHalfAway(dx);
            dy = roundHalfAway(dy);
        }
        double x = r.x() + dx;
        double y = r.y() + dy;
        // Left and bottom clamps come first, so a rectangle wider or taller than W ends flush with
        // W's right or top edge.
        if (x < Wl)
            x = Wl;
        if (x + r.width() >= Wr)
            x = Wr - r.width();
        if (y < Wb)
            y = Wb;
        if (y + r.height() >= Wt)
            y = Wt - r.height();
        return QRectF(x, y, r.width(), r.height());
    }
    // Outside and any value beyond 1..8 leave the rectangle unchanged.
    if (p < LowerLeft || p > Lower)
        return r;

    const double L = r.x(), Rt = r.x() + r.width(), B = r.y(), T = r.y() + r.height();
    double sw = 0, sh = 0;
    // The signed size runs from the fixed opposite edge to the dragged edge after clamping it into
    // W, and a negative value means the drag has not passed the fixed edge on a left or lower
    // handle. Example: L 10, Rt 50, dx -5 on a left handle gives sw = 5 - 50 = -45.
    if (isLeftSide(p))
        sw = clampv(L + dx, Wl, Wr) - Rt;
    else if (isRightSide(p))
        sw = clampv(Rt + dx, Wl, Wr) - L;
    if (isLowerSide(p))
        sh = clampv(B + dy, Wb, Wt) - T;
    else if (isUpperSide(p))
        sh = clampv(T + dy, Wb, Wt) - B;

    // A top or bottom handle leaves sw at 0 and a side handle leaves sh at 0; the alignment fills
    // the untouched dimension from r without a ratio, or from the ratio centred on r otherwise.
    const QSizeF s = calcAlignVisualDeltaSize(r, QSizeF(sw, sh), p, W, aspect);
    sw = s.width();
    sh = s.height();

    double x, y;
    // The origin is the smaller of the fixed and dragged edges, so a mirrored rectangle still gets
    // a positive size. A dimension not dragged is centred on the old centre, matching the even
    // growth of the ratio rule. Example: sw -45 with Rt 50 gives x = 5.
    if (isLeftSide(p))
        x = std::min(Rt + sw, Rt);
    else if (isRightSide(p))
        x = std::min(L + sw, L);
    else
        x = (L + r.width() / 2) - std::fabs(sw) / 2;
    if (isLowerSide(p))
        y = std::min(T + sh, T);
    else if (isUpperSide(p))
        y = std::min(B + sh, B);
    else
        y = (B + r.height() / 2) - std::fabs(sh) / 2;

    if (actualRectFlag) {
        // Whole pixels. On a side the drag moves, the edge it leaves alone stays on its pixel line
        // and the dragged one goes to the nearest: rounding the corner and the size apart moved
        // the far edge of a left or lower drag by a pixel. A side a kept ratio centres keeps its
        // rounded size.
        const auto dragged = [](double fixed, double signedSize, double lo, double hi) {
            // Example: fixed edge 50 and signed size -44.6 put the dragged edge at 5.4, which
            // rounds to 5, giving origin 5 and width 45.
            const double moved = clampv(roundHalfAway(fixed + signedSize), lo, hi);
            return std::pair{std::min(fixed, moved), std::fabs(moved - fixed)};
        };
        double left, width, bottom, height;
        if (isLeftSide(p) || isRightSide(p)) {
            std::tie(left, width) = dragged(isLeftSide(p) ? Rt : L, sw, Wl, Wr);
        } else {
            // The undragged horizontal dimension is centred, with its origin floored and its width
            // rounded separately.
            left = std::floor(x);
            width = roundHalfAway(std::fabs(sw));
        }
        if (isLowerSide(p) || isUpperSide(p)) {
            std::tie(bottom, height) = dragged(isLowerSide(p) ? T : B, sh, Wb, Wt);
        } else {
            height = roundHalfAway(std::fabs(sh));
            // The bottom is rounded up, then lowered where needed so that bottom plus height does
            // not pass W.height().
            bottom = std::min(std::ceil(y), W.height() - height);
        }
        return QRectF(left, bottom, width, height);
    }
    return QRectF(x, y, std::fabs(sw), std::fabs(sh));
}

std::optional<QRectF> CropGeometry::repairCollapsedRect(const QRectF &A, const QSizeF &F, const QRectF &beforeDrag,
                                                         const CropAspect &aspect)
{
    if (A.width() >= 1 && A.height() >= 1)
        return std::nullopt;
    // The height is raised to at least 1 and capped at the frame. With a kept ratio the width
    // follows it; if that is too wide, the width fills the frame and the height follows instead.
    // Example: ratio 2:3 turned by a 10 x 20 beforeDrag, with a height of 0.4, gives height 1 and
    // width max(1, round(0.67)) = 1.
    double h = std::min(std::max(1.0, A.height()), F.height());
    double w;
    if (aspect.isKept()) {
        const QSizeF ab = aspect.aspectRatioBySize(beforeDrag.width(), beforeDrag.height());
        const double a = ab.width(), b = ab.height();
        // At least one pixel: a tall ratio on a one-pixel height would round the width to 0.
        w = std::max(1.0, roundHalfAway(h / b * a));
        if (w > F.width()) {
            w = F.width();
            h = std::max(1.0, roundHalfAway(b * F.width() / a));
        }
    } else {
        w = std::min(std::max(1.0, A.width()), F.width());
    }
    // The origin moves left only as far as needed to fit the new width inside the frame.
    const double x = std::min(A.x(), F.width() - w);
    // Folded onto the picture's lower edge there is no room below the top edge: it rises instead.
    const double y = std::max(0.0, std::min(A.y() + A.height(), F.height()) - h);
    const QRectF repaired(x, y, w, h);
    // An unchanged result reports no repair, so the caller has nothing to apply.
    if (repaired == A)
        return std::nullopt;
    return repaired;
}

std::optional<QRectF> CropGeometry::moveOrResizeVisualActualTrackRect(const QRectF &C, const QRectF &F, QPointF delta,
                                                                      bool moveFlag, const CropAspect &aspect)
{
    int position = Inside;
    // The keyboard picks its handle from the delta: any horizontal delta resizes by the right
    // edge, otherwise the lower edge. Since y grows upwards, a positive dy on the lower edge
    // shrinks. At one pixel a shrinking step is refused so it cannot fold the rectangle past its
    // opposite edge.
    if (!moveFlag) {
        if (delta.x() != 0) {
            position = Right;
            if (delta.x() < 0 && C.width() <= 1)
                return std::nullopt;
        } else {
            position = Lower;
            if (delta.y() > 0 && C.height() <= 1)
                return std::nullopt;
        }
    }
    return calcVisualTrackRect(C, position, delta, F, true, aspect);
}

QPointF CropGeometry::scrollWheelMoveDelta(double scrollingDeltaX, double scrollingDeltaY, bool directionInverted)
{
    // Example: scrolling deltas (3, -1) give (-6, -2), or (6, 2) when inverted.
    QPointF d(-2 * scrollingDeltaX, 2 * scrollingDeltaY);
    if (directionInverted)
        d = -d;
    return d;
}

QRectF CropGeometry::magnifyRect(const QRectF &C, const QRectF &F, double m, const CropAspect &aspect)
{
    const double s = 1 + m;
    const double step = m > 0 ? 1 : -1;
    // Scaling by 1 + m and rounding can leave a small side unchanged, so one pixel is added or
    // removed in the pinch's direction. Example: m 0.1 on a width of 4 gives round(4.4) = 4, hence
    // 5.
    double w = roundHalfAway(s * C.width());
    if (w == C.width())
        w += step;
    double h = roundHalfAway(s * C.height());
    if (h == C.height())
        h += step;
    w = std::min(std::max(1.0, w), F.width());
    h = std::min(std::max(1.0, h), F.height());
    // The side that the ratio makes reach the frame first (ratio over frame size compared) drives,
    // and the other follows. Because the driver is already capped at the frame, the follower then
    // fits as well.
    if (aspect.isKept()) {
        const QSizeF ab = aspect.aspectRatioBySize(C.width(), C.height());
        const double a = ab.width(), b = ab.height();
        if (a / F.width() > b / F.height())
            h = std::max(1.0, roundHalfAway(b / a * w));
        else
            w = std::max(1.0, roundHalfAway(a / b * h));
    }
    // The new size is centred on the old centre and then clamped into F; when both bounds conflict
    // the upper one wins.
    double x = roundHalfAway(C.x() + C.width() / 2 - w / 2);
    double y = roundHalfAway(C.y() + C.height() / 2 - h / 2);
    x = std::min(std::max(x, F.x()), F.x() + F.width() - w);
    y = std::min(std::max(y, F.y()), F.y() + F.height() - h);
    return QRectF(x, y, w, h);
}

QRectF CropGeometry::initialRawCropRect(const QRectF &rawFrame)
{
    // Example: a 101 x 60 frame gives 51 x 30 at (25, 15).
    const double w = std::max(1.0, roundHalfAway(rawFrame.width() * 0.5));
    const double h = std::max(1.0, roundHalfAway(rawFrame.height() * 0.5));
    return QRectF(std::floor(w * 0.5), std::floor(h * 0.5), w, h);
}

QRectF CropGeometry::rotatedRawCropRect(const QRectF &C, const QRectF &R, const CropAspect &aspect)
{
    // Width and height swap about the centre, with the origin floored. If the turned width exceeds
    // the raw frame it is cut to fit, and the height follows the ratio turned for the swapped
    // size, or else keeps the old width. Otherwise the height is checked the same way, so only one
    // cut applies.
    double width = C.height();
    double height = C.width();
    double x = std::floor(C.x() + C.width() / 2 - C.height() / 2);
    double y = std::floor(C.y() + C.height() / 2 - C.width() / 2);
    const bool keep = aspect.isKept();
    const QSizeF ab = aspect.aspectRatioBySize(C.height(), C.width());
    if (width > R.width()) {
        width = R.width();
        height = keep ? std::max(1.0, roundHalfAway(ab.height() / ab.width() * R.width())) : C.width();
    } else if (height > R.height()) {
        height = R.height();
        width = keep ? std::max(1.0, roundHalfAway(ab.width() / ab.height() * R.height())) : C.height();
    }
    x = std::min(std::max(x, 0.0), R.width() - width);
    y = std::min(std::max(y, 0.0), R.height() - height);
    return QRectF(x, y, width, height);
}

QRectF CropGeometry::fixedRatioRawCropRect(const QRectF &C, const QRectF &R, QSizeF ratio)
{
    const double big = std::max(ratio.width(), ratio.height());
    const double small = std::min(ratio.width(), ratio.height());
    // A ratio with a zero or negative side leaves the rectangle unchanged.
    if (big <= 0 || small <= 0)
        return C;
    double w, h;
    // Example: ratio 16:9 on a 160 x 100 rectangle keeps width 160 and sets height 90; were the
    // frame only 80 high, the height would be 80 and the width round(142.2) = 142. A square counts
    // as landscape.
    if (C.width() >= C.height()) {
        w = C.width();
        h = std::max(1.0, roundHalfAway(C.width() * small / big));
        if (h > R.height()) {
            h = R.height();
            w = std::max(1.0, roundHalfAway(R.height() * big / small));
        }
    } else {
        h = C.height();
        w = std::max(1.0, roundHalfAway(C.height() * small / big));
        if (w > R.width()) {
            w = R.width();
            h = std::max(1.0, roundHalfAway(R.width() * big / small));
        }
    }
    const double cx = C.x() + C.width() / 2;
    const double cy = C.y() + C.height() / 2;
    // The centre is kept, the origin floored and clamped into a raw frame that starts at 0.
    const double x = std::min(std::max(std::floor(cx - w / 2), 0.0), R.width() - w);
    const double y = std::min(std::max(std::floor(cy - h / 2), 0.0), R.height() - h);
    return QRectF(x, y, w, h);
}

QRectF CropGeometry::displayRatioVisualRect(QSizeF displayPixels, const QSizeF &F, QPointF v)
{
    const QSizeF fitted =
        LMImageTools::calcScalingSize(displayPixels, F, LMImageTools::ScaleProportionallyDown);
    // The fitted size is rounded to whole pixels of at least 1, then centred on v and clamped into
    // a frame that starts at 0.
    const double w = std::max(1.0, roundHalfAway(fitted.width()));
    const double h = std::max(1.0, roundHalfAway(fitted.height()));
    double x = roundHalfAway(v.x() - w / 2);
    double y = roundHalfAway(v.y() - h / 2);
    x = std::min(std::max(x, 0.0), F.width() - w);
    y = std::min(std::max(y, 0.0), F.height() - h);
    return QRectF(x, y, w, h);
}

QRectF CropGeometry::visualActualRectToVisualImageRect(const QRectF &a, const QSizeF &F)
{
    // Example: frame height 100 with a rectangle at y 10 of height 30 gives y 60, its top edge
    // measured down from the frame's top.
    return QRectF(a.x(), F.height() - a.y() - a.height(), a.width(), a.height());
}

QString CropGeometry::cropInfoText(const QRectF &r)
{
    // Each value is cut toward zero by the qint64 conversion, not rounded.
    return QStringLiteral("X:%1 Y:%2 | %3 x %4")
        .arg(qint64(r.x()))
        .arg(qint64(r.y()))
        .arg(qint64(r.width()))
        .arg(qint64(r.height()));
}

QString CropGeometry::cropSizeTipText(const QRectF &r)
{
    return QStringLiteral("%1 x %2").arg(qint64(r.width())).arg(qint64(r.height()));
}

QPointF CropGeometry::sizeTipOrigin(QPointF pointer, const QRectF &tip, const QRectF &view)
{
    // The tip starts 5 points right of the pointer and is centred vertically through tip.y plus
    // half its height. Both coordinates are capped so the tip stays inside view, and neither goes
    // below 0.
    const double x = std::max(0.0, std::min(pointer.x() + 5, view.x() + view.width() - tip.width()));
    const double y = std::max(0.0, std::min(pointer.y() - (tip.y() + tip.height() / 2),
                                            view.y() + view.height() - tip.height()));
    return QPointF(x, y);
}

QPointF CropGeometry::trackToolbarOrigin(const QRectF &r, const QRectF &B, const QSizeF &T)
{
    // The toolbar first goes 2 points below r's bottom edge, since y grows upwards. If that leaves
    // B, it goes above r when r is no taller than the toolbar plus its gap, otherwise inside r, 2
    // points above its lower edge.
    double y = r.y() - (T.height() + 2);
    if (y < B.y())
        y = r.height() <= T.height() + 2 ? r.y() + r.height() + 2 : r.y() + 2;
    // It is right-aligned 2 points inside r's right edge, but never left of B.
    const double x = std::max(B.x(), r.x() + r.width() - T.width() - 2);
    return QPointF(x, y);
}
