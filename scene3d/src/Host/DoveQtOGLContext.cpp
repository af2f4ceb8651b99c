/*
 * Keeps an offscreen OpenGL context that shares objects with the view's shared context, and
 * switches the thread to it and back. The constructor makes the surface, then the context; if any
 * step fails, mContext stays null, so setCurrent does nothing. setCurrent records whichever
 * context and surface were current, and restoreGLContext hands back to them, or releases when none
 * is recorded.
 */
#include "DoveQtOGLContext.h"

#include "appkit/ContextHandOver.h"
#include "appkit/OpenGLView.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>

namespace Dove {

// Asks for 8 bits per colour channel and alpha, a 16-bit depth buffer, double buffering and the
// compatibility profile.
QSurfaceFormat QtOGLContext::pixelFormat() {
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setProfile(QSurfaceFormat::CompatibilityProfile);
    f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    f.setRedBufferSize(8);
    f.setGreenBufferSize(8);
    f.setBlueBufferSize(8);
    f.setAlphaBufferSize(8);
    f.setDepthBufferSize(16);
    return f;
}

QtOGLContext::QtOGLContext() : mFormat(pixelFormat()) {
    mSurface = std::make_unique<QOffscreenSurface>();
    mSurface->setFormat(mFormat);
    mSurface->create();
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(mFormat);
    context->setShareContext(kpv::OpenGLView::sharedContext());
    if (mSurface->isValid() && context->create() && context->makeCurrent(mSurface.get())) {
        // Keeps the format the driver granted, which may differ from the one asked for.
        mFormat = context->format();
        mContext = std::move(context);
    }
    // Initialised either way: a context that could not be made leaves the engine drawing nothing.
    mInitialized = 1;
}

QtOGLContext::~QtOGLContext() {
    // Only a context current on this thread is released before it and then its surface are
    // destroyed.
    if (mContext && QOpenGLContext::currentContext() == mContext.get()) mContext->doneCurrent();
    mContext.reset();
    mSurface.reset();
    mInitialized = 0;
}

void QtOGLContext::setCurrent() {
    if (!mContext) return;
    QOpenGLContext* current = QOpenGLContext::currentContext();
    if (current == mContext.get()) return;
    // Recorded only on an actual switch, so restoreGLContext returns to the context from before
    // it.
    mPrevious = current;
    mPreviousSurface = current ? current->surface() : nullptr;
    kpv::handOverContext(mContext.get(), mSurface.get());
}

void QtOGLContext::restoreGLContext() {
    QOpenGLContext* current = QOpenGLContext::currentContext();
    QOpenGLContext* previous = previousContext();
    // Nothing to do when the recorded context is already current, including when both are null.
    if (current == previous) return;
    if (previous && mPreviousSurface)
        kpv::handOverContext(previous, mPreviousSurface);
    else
        kpv::releaseContext();  // the remembered context is none, or gone
}

void QtOGLContext::endCurrent() {
    kpv::releaseContext();
}

QOpenGLContext* QtOGLContext::previousContext() const { return static_cast<QOpenGLContext*>(mPrevious.data()); }

void* QtOGLContext::getOpenGLContext() { return mContext.get(); }

}  // namespace Dove
