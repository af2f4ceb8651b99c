// Wheel, gesture and press decisions of the image view, and cropping what it shows.

#include "view_test_support.h"

#include "appkit/Event.h"

using namespace viewtest;

namespace {

using Input = ViewModelTest;

// Builds a scroll-wheel event; a plain mouse wheel step keeps the phase at none, while the tests
// pass PhaseChanged to stand for a trackpad scroll.
kpv::Event scroll(double dx, double dy, int phase = kpv::PhaseNone)
{
    kpv::Event e(kpv::ScrollWheel);
    e.setScrollingDelta(dx, dy);
    e.setPhase(phase);
    return e;
}

// Builds a rotate gesture event whose timestamp, in seconds, decides whether it joins the previous
// event's run or starts a new one.
kpv::Event rotation(double degrees, double timestamp)
{
    kpv::Event e(kpv::EventTypeRotate);
    e.setRotation(degrees);
    e.setTimestamp(timestamp);
    return e;
}

TEST_F(Input, WheelZoomsPansOrPassesOn)
{
    // A 4000 x 3000 image in the fixture's 800 x 600 view starts out fitted, so a plain wheel step
    // zooms about the pointer.
    model.setImage(makeImage(4000, 3000), ImageModeNormal);
    EXPECT_TRUE(model.handleScrollWheel(scroll(0, 1), QPointF(100, 100)));
    EXPECT_TRUE(model.isZoomTimerRunning());
    EXPECT_EQ(model.zoomHoldPosition(), QPointF(100, 100));
    // Stops the zoom timer so it does not carry into the next case.
    model.abortZoom();

    // A trackpad scroll over a fitted image goes on (paging); over a larger one it pans.
    EXPECT_FALSE(model.handleScrollWheel(scroll(5, 5, kpv::PhaseChanged), QPointF()));
    // At scale 1.0 the image is larger than the view, so the same trackpad scroll now pans.
    model.setScale(1.0);
    const QPointF o = model.offset();
    EXPECT_TRUE(model.handleScrollWheel(scroll(5.7, 3.2, kpv::PhaseChanged), QPointF()));
    // The deltas are truncated and the vertical one is negated: 5.7 moves the offset by 5, and 3.2
    // by -3.
    EXPECT_EQ(model.offset(), o + QPointF(5, -3));

    model.setMouseWheelAction(MouseWheelActionPan);
    const QPointF o2 = model.offset();
    EXPECT_TRUE(model.handleScrollWheel(scroll(0, 1.5), QPointF()));
    // In pan mode a wheel step of 1.5 moves the offset by -4 vertically.
    EXPECT_EQ(model.offset(), o2 + QPointF(0, -4));
    model.setMouseWheelAction(MouseWheelActionPassOn);
    EXPECT_FALSE(model.handleScrollWheel(scroll(0, 1), QPointF()));
    // Ctrl with the wheel zooms about the pointer, whatever the plain wheel does.
    for (const int64_t action : {MouseWheelActionPan, MouseWheelActionPassOn}) {
        model.setMouseWheelAction(action);
        kpv::Event ctrlWheel = scroll(0, 1);
        ctrlWheel.setModifierFlags(kpv::CommandKeyMask);
        const QPointF kept = model.offset();
        EXPECT_TRUE(model.handleScrollWheel(ctrlWheel, QPointF(30, 40)));
        EXPECT_TRUE(model.isZoomTimerRunning());
        EXPECT_EQ(model.zoomHoldPosition(), QPointF(30, 40));
        // The offset is unchanged because Ctrl only starts the zoom timer.
        EXPECT_EQ(model.offset(), kept);
        model.abortZoom();
    }
    model.setMouseWheelAction(MouseWheelActionPassOn);
    // An action value with no name still takes the wheel, returning true, unlike PassOn.
    model.setMouseWheelAction(7);
    EXPECT_TRUE(model.handleScrollWheel(scroll(0, 1), QPointF()));
    model.setEnable(false);
    // A disabled model takes no wheel events at all.
    EXPECT_FALSE(model.handleScrollWheel(scroll(0, 1), QPointF()));
}

TEST_F(Input, PinchAndDoubleTap)
{
    model.setImage(makeImage(4000, 3000), ImageModeNormal);
    model.setScale(0.5);
    kpv::Event pinch(kpv::EventTypeMagnify);
    pinch.setMagnification(0.1);
    EXPECT_TRUE(model.handleMagnify(pinch));
    // The pinch multiplies the scale by 1 + magnification: 0.5 x 1.1 = 0.55.
    EXPECT_DOUBLE_EQ(model.scale(), 0.55);
    model.setScale(4.0);
    model.handleMagnify(pinch);
    // At scale 4.0 the same pinch leaves the scale unchanged.
    EXPECT_DOUBLE_EQ(model.scale(), 4.0);

    // Without animation the double-tap sets the scale at once, so it can be checked right away.
    model.setAnimationZoom(false);
    model.switchToScaleMode(ScaleModeFitin);
    EXPECT_TRUE(model.handleSmartMagnify());
    EXPECT_DOUBLE_EQ(model.scale(), 1.0);
    // A second double-tap returns from 1:1 to fit-in mode.
    EXPECT_TRUE(model.handleSmartMagnify());
    EXPECT_TRUE(model.fitinMode());
}

TEST_F(Input, RotationGestureNeedsFiveDegreesWithinHalfASecond)
{
    model.setImage(makeImage(4000, 3000), ImageModeNormal);
    // Without rotate support the gesture is not taken.
    EXPECT_FALSE(model.handleRotateGesture(rotation(10, 1)));
    model.setImageSupportRotate(true);
    model.handleRotateGesture(rotation(3, 10.0));
    model.handleRotateGesture(rotation(3, 10.6)); // too late: a new run
    EXPECT_FALSE(model.isRotateTimerRunning());
    model.handleRotateGesture(rotation(-3, 10.7)); // other way: a new run
    EXPECT_FALSE(model.isRotateTimerRunning());
    model.handleRotateGesture(rotation(3, 20.0));
    model.handleRotateGesture(rotation(3, 20.2));
    // Two 3 degree steps 0.2 s apart add up to 6 degrees, enough to start the rotate timer.
    EXPECT_TRUE(model.isRotateTimerRunning());
    model.endRotate();
    EXPECT_TRUE(model.angleRotate().isEqual(LMImageRotateAngle(270, 0, 0))); // turned left
}

TEST_F(Input, PressesAndCrops)
{
    model.setImage(makeImage(400, 300), ImageModeNormal);
    // The 400 x 300 image sits in the middle of the view, so (400, 300) is on it.
    EXPECT_TRUE(model.takesMouseDown(QPointF(400, 300), 1));
    EXPECT_FALSE(model.takesMouseDown(QPointF(400, 300), 2)); // double clicks go on
    EXPECT_FALSE(model.takesMouseDown(QPointF(10, 10), 1));   // off the image

    int angle = -1;
    const QImage crop = model.cropImageForVisibleRect(&angle);
    // The visible rect covers the whole fitted image, so the crop is the full 400 x 300.
    EXPECT_EQ(crop.size(), QSize(400, 300));
    EXPECT_EQ(angle, 0);
    // Orientation 90 with a view angle of -90 shows upright; 270 with 180 needs 90.
    model.setImage(makeImage(400, 300, 0, 0, 6), ImageModeNormal);
    model.setAngleRotate(LMImageRotateAngle(-90, 0, 0));
    model.cropImageForRect(QRectF(0, 0, 10, 10), &angle);
    EXPECT_EQ(angle, 0);
    model.setImage(makeImage(400, 300, 0, 0, 8), ImageModeNormal);
    model.setAngleRotate(LMImageRotateAngle(180, 0, 0));
    model.cropImageForRect(QRectF(0, 0, 10, 10), &angle);
    EXPECT_EQ(angle, 90);
    // After the file changes, nothing is left to crop.
    model.didChangeFile();
    EXPECT_TRUE(model.cropImageForVisibleRect(&angle).isNull());
}

} // namespace
