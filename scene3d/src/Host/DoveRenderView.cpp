#include "DoveRenderView.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "DoveFrameBuffer.h"
#include "DoveRenderEngine.h"
#include "appkit/View.h"
#include "appkit/Window.h"
#include "appkit/WindowSystem.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/Timer.h"

namespace Dove {

// Listens, while the view is held, for the window coming back: the toolkit's word (the window
// exposed, shown, restored) and our window's (back on the screen after the desktop minimised or
// covered it). Each asks the view to look again.
class DoveRenderView::WindowWatch : public QObject {
public:
    WindowWatch(DoveRenderView& view, QWidget* top) : mView(view), mTop(top), mHandle(top->windowHandle()) {
        mTop->installEventFilter(this);
        if (mHandle) mHandle->installEventFilter(this);
        mWindow = view.mLayer->window();
        kpv::NotificationCenter::defaultCenter().addObserver(
            this, QLatin1String(kpv::WindowDidChangeOnScreenNotification), nullptr,
            [this](const kpv::Notification& n) {
                if (mWindow && n.object == mWindow) mView.windowMayBeBack();
            });
    }
    ~WindowWatch() override {
        kpv::NotificationCenter::defaultCenter().removeObserver(this);
        if (mTop) mTop->removeEventFilter(this);
        if (mHandle) mHandle->removeEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Expose:
        case QEvent::Show:
        case QEvent::WindowStateChange:
            // Deleted by the call when the window is back: nothing of this object after it.
            mView.windowMayBeBack();
            return false;
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    DoveRenderView& mView;
    QPointer<QWidget> mTop;
    QPointer<QWindow> mHandle;
    const kpv::Window* mWindow = nullptr;
};

DoveRenderView::DoveRenderView(kpv::View* hostView, OGLRenderWindow*) : mHostView(hostView) {
    const kpv::Rect frame = hostView ? hostView->bounds() : kpv::Rect();
    mLayer = new DoveOpenGLLayer(frame);
    mLayer->setLayerDelegate(this);
    mLayerWidget = mLayer->widget();
    if (hostView) {
        mLayer->setAutoresizingMask(kFillHostMask);
        hostView->addSubview(mLayer);  // the host owns the layer from here on
    } else {
        mOwnsLayer = true;
    }
    startRender();
}

DoveRenderView::~DoveRenderView() {
    stopRender();
    if (!mLayerWidget) return;  // the host went first and took the layer with it
    mLayer->setLayerDelegate(nullptr);
    if (!mOwnsLayer) mLayer->removeFromSuperview();  // hands ownership back
    delete mLayer;
}

void DoveRenderView::startRender() {
    if (mRenderTimer || mWindowWatch) return;
    mDrawing = true;
    startTimer();
}

void DoveRenderView::startTimer() {
    // Common mode: frames go on during event tracking and modal loops.
    mRenderTimer = kpv::Timer::scheduled(
        kFrameTimerInterval, true, [this](kpv::Timer&) { doveDraw(); }, kpv::TimerMode::Common);
}

void DoveRenderView::stopRender() {
    if (mRenderTimer) mRenderTimer->invalidate();
    mRenderTimer.reset();
    mWindowWatch.reset();
    mDrawing = false;
}

void DoveRenderView::holdWhilePutAway() {
    QWidget* top = mLayerWidget ? mLayerWidget->window() : nullptr;
    if (!top) return;
    if (mRenderTimer) mRenderTimer->invalidate();
    mRenderTimer.reset();
    mWindowWatch = std::make_unique<WindowWatch>(*this, top);
}

void DoveRenderView::windowMayBeBack() {
    if (!mWindowWatch || !mLayerWidget) return;
    mDesktopAskedAt = -1.0;  // the desktop is asked afresh
    if (isPutAway()) return;
    mWindowWatch.reset();
    startTimer();
    // The scene's clock went on: the first frame shows it where it is by now.
    if (RenderEngine::needToRender()) mLayer->setNeedsDisplay(true);
}

void DoveRenderView::requestFrame() {
    if (!mLayerWidget) return;
    mFrameRequested = true;
    mLayer->setNeedsDisplay(true);
}

void DoveRenderView::getHostSize(unsigned int* width, unsigned int* height) const {
    const kpv::Rect f = mHostView ? mHostView->frame() : kpv::Rect();
    if (width) *width = f.width() > 0 ? unsigned(f.width()) : 0u;
    if (height) *height = f.height() > 0 ? unsigned(f.height()) : 0u;
}

void DoveRenderView::doveDraw() {
    if (!mLayerWidget) return;
    if (isPutAway()) {
        // Ticking a hundred times a second for a window nobody sees kept the program awake.
        holdWhilePutAway();
        return;
    }
    if (RenderEngine::needToRender()) mLayer->setNeedsDisplay(true);
}

bool DoveRenderView::isPutAway() const {
    // A window the user minimised, or one the window manager took off the screen, is not drawn
    // for: a 3D scene drawn for nobody keeps a core or more busy. The scene's clock goes on, and
    // the first frame when it is back shows the scene where it is by then.
    // A view in a window of ours has the window's word: minimised, hidden, or covered entirely
    // by other windows.
    if (const kpv::Window* window = mLayer->window(); window && !window->isOnScreen()) return true;
    const QWidget* top = mLayerWidget->window();
    if (top->isMinimized()) return true;
    const QWindow* handle = top->windowHandle();
    if (handle && handle->isVisible() && !handle->isExposed())
        return true;
    // A desktop that minimises a window by hiding its frame, and says so only in the window's
    // own state on the display, leaves the toolkit counting it shown and exposed.
    const double now = kpv::RunLoop::main().clock().now();
    if (mDesktopAskedAt < 0 || now < mDesktopAskedAt || now - mDesktopAskedAt >= kDesktopAskInterval) {
        mDesktopPutAway = kpv::isPutAwayByDesktop(top);
        mDesktopAskedAt = now;
    }
    return mDesktopPutAway;
}

void DoveRenderView::drawLayer(DoveOpenGLLayer* layer) {
    // While stopped, a redraw draws nothing (the layer keeps the picture it has), except a frame
    // asked for with requestFrame() and one at a new size: our layer's frame buffer starts empty
    // at each size, so a paused scene would otherwise turn black when its window is resized.
    const kpv::Size size = layer ? layer->bounds().size : kpv::Size{};
    const bool resized = !(size == mLastFrameSize);
    if (mDrawing || mFrameRequested || resized) {
        mFrameRequested = false;
        mLastFrameSize = size;
        renderOneFrame();
    }
}

void DoveRenderView::renderOneFrame() {
    RenderEngine* engine = RenderEngine::peekSingleton();
    if (engine && engine->getScreenFrameBuffer()) engine->getScreenFrameBuffer()->render();
}

}  // namespace Dove
