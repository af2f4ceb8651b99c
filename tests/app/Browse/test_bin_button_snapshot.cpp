// The favourites bin button's face arithmetic and the fly-in snapshot's drawing rectangle.
#include "browse_support.h"

#include "Browse/FavBinButton.h"
#include "Browse/FavFileSnapshotView.h"

#include "appkit/GraphicsContext.h"

#include <QImage>
#include <gtest/gtest.h>

#include <tuple>
#include <utility>

namespace {

TEST(FavBinButton, CountTitleAndBadgeFont)
{
    FavBinButton button(kpv::Rect(0, 0, 60, 50));
    button.setPhotoCount(0);
    EXPECT_TRUE(button.title().isEmpty());
    button.setPhotoCount(7);
    EXPECT_EQ(button.title(), QStringLiteral("7"));
    // One and two figures fill the round badge; more widen it into a pill to the left, so that a
    // count in the thousands keeps the two figures' size, and the button holds any count whole.
    const kpv::Rect bounds = button.bounds();
    const kpv::Size round{18, 18};
    EXPECT_EQ(FavBinButton::badgeLayout(QStringLiteral("7"), bounds, round).rect, kpv::Rect(42, 0, 18, 18));
    const double twoFigures = FavBinButton::badgeLayout(QStringLiteral("42"), bounds, round).fontSize;
    for (std::int64_t count : {999LL, 1000LL, 5000LL, 100000LL, 9999999LL, 9223372036854775807LL}) {
        const QString title = QString::number(count);
        const FavBinButton::Badge badge = FavBinButton::badgeLayout(title, bounds, round);
        EXPECT_GE(badge.rect.x(), bounds.x()) << count;
        EXPECT_EQ(badge.rect.maxX(), bounds.maxX()) << count;
        EXPECT_LE(kpv::GraphicsContext::textWidth(title, kpv::Font(badge.fontSize)), badge.rect.width()) << count;
        if (count <= 100000)
            EXPECT_EQ(badge.fontSize, twoFigures) << count;
    }
    // Drawing with and without a thumbnail must not fail.
    QImage thumb(40, 20, QImage::Format_RGB32);
    thumb.fill(Qt::red);
    button.setThumb(thumb, 90);
    EXPECT_FALSE(button.renderToImage().isNull());
    button.setThumb(QImage(), 0);
    EXPECT_FALSE(button.renderToImage().isNull());
}

TEST(FavBinButton, TurnedThumbnailFillsTheFrameWithoutDistortion)
{
    const kpv::Rect frame(0, 0, 40, 30);
    // A 40 x 20 picture turned by 90 degrees is 20 wide and 40 tall: it fills 40 wide, 80 tall.
    const kpv::Rect turned = FavBinButton::thumbDestRect({40, 20}, 90, frame);
    EXPECT_EQ(turned.size, (kpv::Size{40, 80}));
    const kpv::Rect upright = FavBinButton::thumbDestRect({40, 20}, 0, frame);
    EXPECT_EQ(upright.size, (kpv::Size{60, 30}));
    EXPECT_DOUBLE_EQ(upright.midX(), frame.midX());
    EXPECT_EQ(FavBinButton::thumbDestRect({0, 20}, 0, frame), kpv::Rect());

    // A photo of a pixel or three, upright or turned, covers the whole frame, not one corner.
    FavBinButton button(kpv::Rect(0, 0, 60, 50));
    button.setPhotoCount(1);
    for (const auto& [w, h, angle] : {std::tuple{1, 1, 0}, std::tuple{3, 1, 0}, std::tuple{1, 3, 90}}) {
        QImage tiny(w, h, QImage::Format_RGB32);
        tiny.fill(Qt::green);
        button.setThumb(tiny, angle);
        const QImage face = button.renderToImage();
        ASSERT_FALSE(face.isNull());
        const double k = face.width() / 60.0;
        for (const auto& [dx, dy] : {std::pair{-6, -6}, std::pair{6, -6}, std::pair{-6, 6}, std::pair{6, 6}})
            EXPECT_EQ(face.pixelColor(int((30 + dx) * k), int((25 + dy) * k)).rgb(), QColor(Qt::green).rgb())
                << w << "x" << h << " at " << dx << "," << dy;
    }
}

TEST(FavBinButton, RollOverOnlyWhileEnabled)
{
    FavBinButton button(kpv::Rect(0, 0, 60, 50));
    auto e = kpv::Event::mouseEvent(kpv::MouseEntered, {1, 1}, nullptr);
    button.setEnabled(false);
    button.mouseEntered(*e);
    EXPECT_FALSE(button.isMouseIn());
    button.setEnabled(true);
    button.mouseEntered(*e);
    EXPECT_TRUE(button.isMouseIn());
}

TEST(FavFileSnapshotView, VisibleRectResetsOnANewPictureOrAngle)
{
    FavFileSnapshotView view(kpv::Rect(0, 0, 100, 80));
    QImage img(10, 10, QImage::Format_RGB32);
    img.fill(Qt::blue);
    view.setImage(img, 0);
    EXPECT_EQ(view.targetRect(), view.bounds());
    view.zoomImageToRect(kpv::Rect(10, 10, 20, 20));
    EXPECT_EQ(view.targetRect(), kpv::Rect(10, 10, 20, 20));
    view.setImage(img, 0);
    EXPECT_EQ(view.targetRect(), kpv::Rect(10, 10, 20, 20)) << "the same picture and angle change nothing";
    view.setImage(img, 90);
    EXPECT_EQ(view.targetRect(), view.bounds());
    EXPECT_FALSE(view.renderToImage().isNull());
}

} // namespace
