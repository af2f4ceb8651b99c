#pragma once
// The viewer toolbar's favourites button. Its face summarises the favourites: an empty-bin icon
// without favourites, else the last favourite's thumbnail (turned by its angle, filling a frame)
// and a count badge that widens as the count grows.

#include "appkit/Control.h"
#include "appkit/Image.h"

#include <QImage>
#include <cstdint>

class FavBinButton : public kpv::Button {
public:
    explicit FavBinButton(const kpv::Rect& frame = kpv::Rect());

    void setPhotoCount(std::int64_t count);
    std::int64_t photoCount() const { return m_photoCount; }
    void setThumb(const QImage& thumb, std::int64_t angle);
    const QImage& thumb() const { return m_thumb; }
    bool isMouseIn() const { return m_isMouseIn; }

    // The count's badge on a button of `bounds` whose round badge is `round` in size: where it
    // stands, the size of its text and how far the text moves (dx, dy). One or two figures sit in
    // the round badge; more stretch it to the left into a pill that holds them at a legible size
    // (smaller only once the button's whole width cannot hold them).
    struct Badge {
        kpv::Rect rect;
        double fontSize = 0;
        kpv::Point textOffset;
    };
    static Badge badgeLayout(const QString& title, const kpv::Rect& bounds, kpv::Size round);
    // The rectangle the thumbnail of `size` turned by `angle` covers when it fills `frame`.
    static kpv::Rect thumbDestRect(kpv::Size size, std::int64_t angle, const kpv::Rect& frame);

    void drawRect(const kpv::Rect& dirtyRect) override;
    void mouseEntered(const kpv::Event& e) override;
    void mouseExited(const kpv::Event& e) override;
    void mouseDown(const kpv::Event& e) override;
    void updateTrackingAreas() override;

private:
    QImage m_thumb;
    std::int64_t m_thumbAngle = 0;
    std::int64_t m_photoCount = 0;
    bool m_isMouseIn = false;
    bool m_isMouseDown = false;
    kpv::TrackingAreaPtr m_trackingArea;
};
