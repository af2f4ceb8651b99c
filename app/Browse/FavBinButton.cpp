/*
 * Draws the favourites button's face and tracks its hover and press state. setPhotoCount and
 * setThumb store what drawRect paints and ask for a redraw. drawRect picks the bin icon, or the
 * skinned or hand-drawn frame with the turned thumbnail and the count badge, sized by the static
 * helpers badgeLayout and thumbDestRect. The mouse handlers set m_isMouseIn and m_isMouseDown,
 * which choose the rollover skin and the alpha. updateTrackingAreas replaces the tracking area so
 * that enter and exit events follow the current bounds.
 */
#include "Browse/FavBinButton.h"

#include "Kit/LMNineSliceImageRep.h"

#include "appkit/Color.h"
#include "appkit/GraphicsContext.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
kpv::ImagePtr skin(const char* name)
{
    return LMNineSliceImageRep::loadImageWithoutExtension(QString::fromLatin1(name));
}

// A rectangle of size s centred in b, its origin floored to whole pixels; for example 10 x 10 in
// (0, 0, 25, 25) gives x = floor(12.5 - 5) = 7.
kpv::Rect centred(kpv::Size s, const kpv::Rect& b)
{
    return kpv::Rect(std::floor(b.x() + b.width() / 2 - s.width / 2), std::floor(b.y() + b.height() / 2 - s.height / 2),
                     s.width, s.height);
}

constexpr double kButtonFontSize = 12.0;
} // namespace

FavBinButton::FavBinButton(const kpv::Rect& frame) : kpv::Button(frame) {}

void FavBinButton::setPhotoCount(std::int64_t count)
{
    m_photoCount = count;
    // The title is the text the badge draws; a count of zero leaves it empty.
    setTitle(count == 0 ? QString() : QString::number(count));
    setNeedsDisplay();
}

void FavBinButton::setThumb(const QImage& thumb, std::int64_t angle)
{
    m_thumb = thumb;
    m_thumbAngle = angle;
    setNeedsDisplay();
}

FavBinButton::Badge FavBinButton::badgeLayout(const QString& title, const kpv::Rect& bounds, kpv::Size round)
{
    const qsizetype length = title.size();
    Badge badge;
    // By default the round badge sits in the top-right corner of bounds; one or two figures keep
    // exactly this rectangle.
    badge.rect = kpv::Rect(bounds.maxX() - round.width, bounds.y(), round.width, round.height);
    if (length <= 1) {
        badge.fontSize = kButtonFontSize;
        badge.textOffset = {-1, -1};
        return badge;
    }
    badge.fontSize = kButtonFontSize - 3;
    badge.textOffset = {-1, 0};
    if (length == 2)
        return badge;
    // Room of half the badge's height around the figures, as the round badge leaves them.
    const double margin = round.height / 2;
    // Worked case: a bounds width of 40 and a round badge of 18 x 18 give margin 9 and room 31; a
    // text width of 20 gives a badge width of clamp(ceil(20 + 9), 18, 40) = 29, placed 29 left of
    // maxX.
    const double room = std::max(0.0, bounds.width() - margin);
    const double textWidth = kpv::GraphicsContext::textWidth(title, kpv::Font(badge.fontSize));
    if (textWidth > room && textWidth > 0)
        badge.fontSize = std::floor(badge.fontSize * room / textWidth * 10) / 10;
    const double width = std::clamp(std::ceil(std::min(textWidth, room) + margin), round.width,
                                    std::max(round.width, bounds.width()));
    badge.rect = kpv::Rect(bounds.maxX() - width, bounds.y(), width, round.height);
    badge.textOffset = {0, 0};
    return badge;
}

kpv::Rect FavBinButton::thumbDestRect(kpv::Size s, std::int64_t angle, const kpv::Rect& frame)
{
    if (s.width <= 0 || s.height <= 0 || frame.isEmpty())
        return {};
    // The double modulo keeps negative angles in range: -90 gives ((-90 + 180) % 180) = 90. Only
    // odd multiples of 90 swap width and height; every other angle is laid out unturned.
    const bool quarter = (((angle % 180) + 180) % 180) == 90;
    const kpv::Size r = quarter ? kpv::Size{s.height, s.width} : s;
    // Fill the frame keeping the aspect: the larger of the two ratios.
    const double k = std::max(frame.width() / r.width, frame.height() / r.height);
    const double w = r.width * k, h = r.height * k;
    return kpv::Rect(std::floor(frame.midX() - w / 2), std::floor(frame.midY() - h / 2), std::ceil(w), std::ceil(h));
}

void FavBinButton::drawRect(const kpv::Rect&)
{
    kpv::GraphicsContext* g = kpv::GraphicsContext::current();
    if (!g)
        return;
    const kpv::Rect b = bounds();
    // A count of zero or below shows only the icon: no frame, thumbnail or badge.
    if (m_photoCount <= 0) {
        // Without the bin's own icon the heart of the favourites stands in for it.
        kpv::ImagePtr icon = skin("E_LOVEBIN");
        if (!icon || !icon->isValid())
            icon = skin("E_LOVE");
        if (icon && icon->isValid())
            g->drawImage(*icon, integralRect(centred(icon->size(), b)));
        return;
    }
    kpv::ImagePtr background = skin(m_isMouseIn ? "E_LOVEBIN_ON_ROLL" : "E_LOVEBIN_ON");
    const bool skinned = background && background->isValid();
    // Without its skin the frame is drawn here, so the button never loses its face.
    const kpv::Rect G = skinned ? centred(background->size(), b)
                                : integralRect(kpv::Rect(b.x() + 2, b.y() + 2, b.width() - 4, b.height() - 4));
    if (skinned) {
        g->drawImage(*background, G);
    } else {
        g->fillRoundedRect(G, 3, m_isMouseIn ? kpv::Color(0.85, 0.85, 0.85, 1) : kpv::Color(0.6, 0.6, 0.6, 1));
        g->fillRect(kpv::Rect(G.x() + 2, G.y() + 2, G.width() - 4, G.height() - 4), kpv::Color(0.25, 0.25, 0.25, 1));
    }

    const kpv::Rect frame = integralRect(kpv::Rect(G.x() + 3, G.y() + 3, G.width() - 6, G.height() - 6));
    if (m_thumb.isNull()) {
        // The last favourite has no picture (its file is gone or unreadable): the missing mark.
        static const kpv::ImagePtr mark = kpv::Image::imageNamed(QStringLiteral("img_bad"));
        if (mark && mark->isValid() && !frame.isEmpty()) {
            const kpv::Size m = mark->size();
            // The mark fills at most 70% of the frame each way and is never enlarged past its own
            // size; max(1.0, ...) keeps a zero-sized mark from dividing by zero.
            const double k = std::min({1.0, frame.width() * 0.7 / std::max(1.0, m.width),
                                       frame.height() * 0.7 / std::max(1.0, m.height)});
            g->drawImage(*mark, integralRect(centred(kpv::Size{m.width * k, m.height * k}, frame)));
        }
    } else {
        const kpv::Size s{double(m_thumb.width()), double(m_thumb.height())};
        const kpv::Rect dest = thumbDestRect(s, m_thumbAngle, frame);
        const bool quarter = (((m_thumbAngle % 180) + 180) % 180) == 90;
        const kpv::Size r = quarter ? kpv::Size{s.height, s.width} : s;
        // Saving the state keeps the clip and the transforms below from reaching the badge drawn
        // after them.
        g->saveGraphicsState();
        g->clipToRect(intersectionRect(dest, frame));
        // The transforms apply in this order: origin to the frame's centre, scale by dest over the
        // turned size r (the size dest was computed from), rotation by the angle, then the shift
        // below.
        g->translate(std::floor(frame.midX()), std::floor(frame.midY()));
        g->scale(dest.width() / r.width, dest.height() / r.height);
        g->rotate(double(m_thumbAngle));
        // About the picture's own centre: a whole-pixel step is a quarter of the frame or more
        // once a picture a few pixels across is scaled to fill it (a 1 x 1 photo would fill only
        // one corner).
        g->translate(-s.width / 2, -s.height / 2);
        g->drawImage(kpv::Image(m_thumb), kpv::Rect(0, 0, s.width, s.height));
        g->restoreGraphicsState();
    }

    {
        kpv::ImagePtr badge = skin("E_NUMBER_BG");
        const bool badgeSkinned = badge && badge->isValid();
        const kpv::Size n = badgeSkinned ? badge->size() : kpv::Size{18, 18};
        const Badge layout = badgeLayout(title(), b, n);
        const kpv::Rect& N = layout.rect;
        // A badge no wider than its skin is drawn whole; a wider one is drawn in three slices.
        if (badgeSkinned && N.width() <= n.width) {
            g->drawImage(*badge, N);
        } else if (badgeSkinned) {
            // The round badge's halves at the ends, its middle column stretched between them.
            const double half = std::floor(n.width / 2);
            g->drawImage(*badge, kpv::Rect(N.x(), N.y(), half, N.height()), kpv::Rect(0, 0, half, n.height));
            // The source column at half - 0.5 is one pixel wide, taken from the skin's middle and
            // stretched across the gap between the two halves.
            g->drawImage(*badge, kpv::Rect(N.x() + half, N.y(), N.width() - 2 * half, N.height()),
                         kpv::Rect(half - 0.5, 0, 1, n.height));
            g->drawImage(*badge, kpv::Rect(N.maxX() - half, N.y(), half, N.height()),
                         kpv::Rect(n.width - half, 0, half, n.height));
        } else {
            // Without a skin, a red pill whose corner radius is half its height.
            g->fillRoundedRect(N, N.height() / 2, kpv::Color(0.85, 0.2, 0.25, 1));
        }
        const kpv::Point off = layout.textOffset;
        g->drawTextInRect(title(), kpv::Rect(N.x() + off.x, N.y() + off.y, N.width(), N.height()),
                          kpv::Font(layout.fontSize), kpv::Color(1, 1, 1, 1), Qt::AlignCenter);
    }
    // The pressed look is the whole button drawn at 0.3 opacity.
    setAlphaValue(m_isMouseDown ? 0.3 : 1.0);
}

void FavBinButton::mouseEntered(const kpv::Event&)
{
    // A disabled button ignores hover and press.
    if (!isEnabled())
        return;
    m_isMouseIn = true;
    setNeedsDisplay();
}

void FavBinButton::mouseExited(const kpv::Event&)
{
    if (!isEnabled())
        return;
    m_isMouseIn = false;
    // Leaving also clears the pressed look.
    m_isMouseDown = false;
    setNeedsDisplay();
}

void FavBinButton::mouseDown(const kpv::Event& e)
{
    if (!isEnabled())
        return;
    m_isMouseDown = true;
    setNeedsDisplay();
    // m_isMouseDown is true only while the base class's mouseDown runs; once that call returns it
    // is cleared and a redraw is requested.
    kpv::Button::mouseDown(e);
    m_isMouseDown = false;
    setNeedsDisplay();
}

void FavBinButton::updateTrackingAreas()
{
    // The old area is removed first, so that each bounds change leaves one area, not a growing
    // stack.
    if (m_trackingArea)
        removeTrackingArea(m_trackingArea);
    m_trackingArea = std::make_shared<kpv::TrackingArea>(
        bounds(), kpv::TrackingMouseEnteredAndExited | kpv::TrackingActiveInKeyWindow | kpv::TrackingInVisibleRect, this);
    addTrackingArea(m_trackingArea);
}
