// The mini window controller: entering and leaving from each mode, fitting the window to turned
// images, zoom in both forms, rotation room (and the place kept after it) and the equivalent
// responders.
#include "browse_support.h"

#include "Browse/MiniWindowController.h"

#include "appkit/Event.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"

#include <gtest/gtest.h>

namespace {

// Fake host that keeps every value the controller reads in a public field the test can set, and
// records every call the controller makes in a field the test can read back. Its defaults are a
// 400x300 window at (100,100) on a 1440x900 screen, with an 800x600 file shown at half scale.
class FakeMiniHost : public MiniWindowHost {
public:
    long mode = 4;
    kpv::Rect frame{100, 100, 400, 300};
    kpv::Rect visible{0, 0, 1440, 900};
    kpv::Size fileSize{800, 600};
    bool hasFile = true;
    double scale = 0.5, maxScale = 8;
    kpv::Rect imageRect{0, 0, 400, 300};
    int scaleMode = 0;
    bool imageForm = false;
    bool registered = false;
    QString status;
    std::vector<long> modes;

    long showMode() const override { return mode; }
    void setShowMode(long m) override
    {
        // Keeps every mode the controller sets, in order, as well as the latest one.
        modes.push_back(m);
        mode = m;
    }
    kpv::Rect windowFrame() const override { return frame; }
    void setWindowFrame(const kpv::Rect& f) override { frame = f; }
    kpv::Rect visibleScreenFrame() const override { return visible; }
    double viewScale() const override { return scale; }
    double viewMaxScale() const override { return maxScale; }
    kpv::Rect imageVisibleViewRect() const override { return imageRect; }
    void setNewScaleMode(int m) override { scaleMode = m; }
    void switchToScaleMode(int m) override { scaleMode = m; }
    bool viewHoldsPicture() const override { return false; }
    kpv::Size curFileFrameSize() const override { return fileSize; }
    bool hasCurFile() const override { return hasFile; }
    void showImageForm(bool f) override { imageForm = f; }
    double statusWidth = 80;
    // Returns 0 for empty text and statusWidth otherwise, so a test can make the status as wide as
    // it needs.
    double setStatusText(const QString& t, bool) override
    {
        status = t;
        return t.isEmpty() ? 0 : statusWidth;
    }
    void registEquivalentResponder(bool r) override { registered = r; }
    kpv::Size minWindowSize() const override { return {200, 150}; }
    double backingScaleFactor() const override { return 1.0; }
    bool isWindowVisible() const override { return true; }
    int frontMini = 0, frontMain = 0, outMini = 0, restored = 0;
    std::vector<int> imageUpdates;
    void orderFrontMiniWindow() override { ++frontMini; }
    void orderFrontMainWindow() override { ++frontMain; }
    void orderOutMiniWindow() override { ++outMini; }
    void updateOpenGLViewImage(int m) override { imageUpdates.push_back(m); }
    void restoreNavigatorView() override { ++restored; }
};

// The host's mode changes before the notification goes out, so showMode() already returns the new
// mode when the controller reacts; the old and new modes also travel under the keys "old" and
// "new".
void switchMode(MiniWindowController& c, FakeMiniHost& h, long to)
{
    const long from = h.mode;
    h.mode = to;
    c.didChangeMainShowMode({{"old", qlonglong(from)}, {"new", qlonglong(to)}});
}

TEST(MiniWindowController, EmptyStateRoundTrip)
{
    FakeMiniHost h;
    MiniWindowController c(h);
    // Entering mini mode from mode 2 with no file gives the empty form, and leaving it goes back
    // to mode 2.
    h.mode = 2;
    h.hasFile = false;
    switchMode(c, h, 256);
    c.updateMiniUI(0, 0);
    EXPECT_EQ(h.mode, 256);
    EXPECT_FALSE(h.imageForm);
    c.switchToNormalMode();
    EXPECT_EQ(h.mode, 2);

    // A drop into the empty window turns it into the image form; leaving then shows the viewer.
    switchMode(c, h, 256);
    h.hasFile = true;
    h.mode = 128;
    c.updateMiniUI(0, 0);
    EXPECT_TRUE(h.imageForm);
    c.switchToNormalMode();
    // The window was entered from mode 2, but leaving now gives 4 because a file is present.
    EXPECT_EQ(h.mode, 4);
}

TEST(MiniWindowController, FitsTheTurnedImageAndZooms)
{
    FakeMiniHost h;
    MiniWindowController c(h);
    switchMode(c, h, 128);
    EXPECT_TRUE(h.registered);
    // The 800x600 file turned by 90 degrees is 600x800, which fits inside the 1440x900 screen, so
    // the frame takes exactly that size.
    c.updateMiniUI(0, 90);
    EXPECT_EQ(h.frame.size, (kpv::Size{600, 800})) << "90 degrees swaps the sides";
    EXPECT_FALSE(c.isWindowZoomed());

    // Zooming this 600x800 image at scale 1 picks scale mode 4 and grows the frame to the screen's
    // full 900 height; a second zoom undoes it and picks scale mode 1.
    h.imageRect = {0, 0, 600, 800};
    h.scale = 1;
    c.performZoom();
    EXPECT_TRUE(c.isWindowZoomed());
    EXPECT_EQ(h.scaleMode, 4);
    EXPECT_DOUBLE_EQ(h.frame.height(), 900);
    c.performZoom();
    EXPECT_FALSE(c.isWindowZoomed());
    EXPECT_EQ(h.scaleMode, 1);

    // Refused when the window already spans the full width.
    h.frame = kpv::Rect(0, 100, 1440, 300);
    c.performZoom();
    EXPECT_FALSE(c.isWindowZoomed());

    c.didBeginRotate();
    h.imageRect = {0, 0, 100, 100};
    const kpv::Rect before = h.frame;
    c.doChangeScale();
    EXPECT_EQ(h.frame, before) << "scale changes wait while a rotation runs";
    c.didEndRotate(0);
    EXPECT_FALSE(c.isImageRotating());
    // The manual clock makes the status-hide timer fire only when the test advances it. The clock
    // is detached again before it goes out of scope.
    kpv::ManualClock clock;
    kpv::RunLoop::main().setClock(&clock);
    h.scale = 0.666;
    c.doChangeScale();
    // 0.666 shows as "66%", not "67%", so the percentage is cut off rather than rounded.
    EXPECT_EQ(h.status, QStringLiteral("66%"));
    clock.advance(MiniWindowController::kZoomStatusHideDelay / 2);
    h.scale = 0.75;
    c.doChangeScale(); // each step of a zoom keeps the percentage up
    // This step ends 1.25 delays after the first change but only 0.75 after the second, so the
    // text is still shown; the hide timer restarts with each change.
    clock.advance(MiniWindowController::kZoomStatusHideDelay * 0.75);
    EXPECT_EQ(h.status, QStringLiteral("75%"));
    clock.advance(MiniWindowController::kZoomStatusHideDelay);
    EXPECT_EQ(h.status, QString()) << "the percentage goes when the zoom rests";
    kpv::RunLoop::main().setClock(nullptr);

    // Before a turn the window takes the whole visible screen.
    c.doBeforeRotate();
    EXPECT_EQ(h.frame, h.visible);
    c.switchToNormalMode();
    EXPECT_EQ(h.mode, 4);
}

TEST(MiniWindowController, ATurnLeavesTheWindowWhereTheUserPutIt)
{
    FakeMiniHost h;
    MiniWindowController c(h);
    switchMode(c, h, 128);
    h.frame = kpv::Rect(500, 200, 800, 600); // moved aside by the user
    c.doBeforeRotate();
    c.didBeginRotate();
    EXPECT_EQ(h.frame, h.visible) << "the turn has the screen to turn in";
    c.didEndRotate(90);
    // The moved frame's centre is (900,500); turned, it becomes 600x800 around that same centre,
    // which puts its origin at (600,100).
    EXPECT_EQ(h.frame, kpv::Rect(600, 100, 600, 800)) << "the turned window keeps its middle";
    // Another turn starts from there again.
    c.doBeforeRotate();
    c.didBeginRotate();
    c.didEndRotate(0);
    // Turning back to 0 gives 800x600 around (900,500) again, which is the user's own frame.
    EXPECT_EQ(h.frame, kpv::Rect(500, 200, 800, 600));

    // So does a zoom undone, and a turn of a zoomed window.
    h.imageRect = {0, 0, 800, 600};
    h.scale = 1;
    c.performZoom();
    ASSERT_TRUE(c.isWindowZoomed());
    EXPECT_NE(h.frame, kpv::Rect(500, 200, 800, 600));
    c.performZoom();
    EXPECT_EQ(h.frame, kpv::Rect(500, 200, 800, 600));
    c.performZoom();
    ASSERT_TRUE(c.isWindowZoomed());
    // A turn of a zoomed window lands back on the frame from before the zoom, not on the zoomed
    // frame.
    c.doBeforeRotate();
    c.didBeginRotate();
    c.didEndRotate(0);
    EXPECT_EQ(h.frame, kpv::Rect(500, 200, 800, 600));
}

TEST(MiniWindowController, WideStatusTextWidensTheWindow)
{
    FakeMiniHost h;
    MiniWindowController c(h);
    h.statusWidth = 700;
    c.updateStatusInfo(QString(), false);
    // An empty status measures 0, so the 400-wide window stays as it is.
    EXPECT_EQ(h.frame.width(), 400);
    c.updateStatusInfo(QStringLiteral("a long status text"), false);
    // A status measuring 700 is wider than the window, so the window widens to 700 while its
    // height stays the same.
    EXPECT_EQ(h.frame.width(), 700);
    EXPECT_EQ(h.frame.height(), 300);
}

TEST(MiniWindowController, EmptyFormZoomToggles)
{
    FakeMiniHost h;
    MiniWindowController c(h);
    h.mode = 2;
    switchMode(c, h, 256);
    const kpv::Rect start = h.frame;
    // In the empty form a zoom fills the visible screen, and a second zoom brings back the
    // starting frame.
    c.performZoom();
    EXPECT_EQ(h.frame, h.visible);
    c.performZoom();
    EXPECT_EQ(h.frame, start);
}

// Counts how often it is asked and gives back a fixed answer.
struct Responder : LMEquivalentResponder {
    bool answer = false;
    int asked = 0;
    bool performKeyDownEquivalent(const kpv::Event&) override
    {
        ++asked;
        return answer;
    }
};

TEST(MiniWindowController, EquivalentRespondersInOrder)
{
    FakeMiniHost h;
    MiniWindowController c(h);
    Responder a, b;
    b.answer = true;
    // Registering the same responder twice, or registering nullptr, adds nothing, so the count is
    // 2.
    c.registEquivalentResponder(&a, true);
    c.registEquivalentResponder(&a, true);
    c.registEquivalentResponder(&b, true);
    c.registEquivalentResponder(nullptr, true);
    EXPECT_EQ(c.equivalentResponderCount(), 2u);
    auto e = kpv::Event::keyEvent(kpv::KeyDown, 0, QString(), QString(), nullptr);
    // a is asked first and answers false; b then answers true, so the whole call returns true.
    EXPECT_TRUE(c.doEquivalentResponder([&](LMEquivalentResponder& r) { return r.performKeyDownEquivalent(*e); }));
    EXPECT_EQ(a.asked, 1);
    c.registEquivalentResponder(&b, false);
    EXPECT_FALSE(c.doEquivalentResponder([&](LMEquivalentResponder& r) { return r.performKeyDownEquivalent(*e); }));
    // An empty function returns false without asking anyone.
    EXPECT_FALSE(c.doEquivalentResponder({}));

    // A responder that unregisters a later one while it handles the event (a mode ending on a
    // key): the later one, which may be gone, is not asked.
    c.registEquivalentResponder(&b, true);
    a.asked = b.asked = 0;
    EXPECT_FALSE(c.doEquivalentResponder([&](LMEquivalentResponder& r) {
        c.registEquivalentResponder(&b, false);
        return r.performKeyDownEquivalent(*e);
    }));
    EXPECT_EQ(a.asked, 1);
    EXPECT_EQ(b.asked, 0);
}

} // namespace
