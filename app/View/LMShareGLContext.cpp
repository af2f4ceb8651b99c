/*
 * Lends views a GL context to work in: one lazily made object holds the context the views share
 * (from kpv::OpenGLView) and an offscreen surface to make it current on. A Scope makes that
 * context current for its lifetime, unless the current one already shares with it, and on
 * destruction puts back the context and surface it replaced, or releases any. If the application,
 * the surface or the context is missing, members stay null and every Scope reports not ok.
 */
#include "View/LMShareGLContext.h"

#include "appkit/ContextHandOver.h"
#include "appkit/OpenGLView.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>

LMShareGLContext &LMShareGLContext::defaultShareGLContext()
{
    static LMShareGLContext *shared = new LMShareGLContext; // lives until the process ends
    return *shared;
}

LMShareGLContext::LMShareGLContext()
{
    // Without a QGuiApplication no surface can be made; m_context stays null.
    if (!QGuiApplication::instance())
        return;
    auto *surface = new QOffscreenSurface;
    surface->setFormat(QSurfaceFormat::defaultFormat());
    surface->create();
    // The context every view shares with is this one: no second context to make at start.
    QOpenGLContext *context = kpv::OpenGLView::sharedContext();
    // The surface is owned only once both are usable; otherwise it is deleted here.
    if (!surface->isValid() || !context) {
        delete surface;
        return;
    }
    m_context = context;
    m_surface = surface;
}

LMShareGLContext::~LMShareGLContext() = default;

LMShareGLContext::Scope::Scope()
{
    LMShareGLContext &shared = defaultShareGLContext();
    if (!shared.m_context)
        return;
    m_ok = true;
    QOpenGLContext *current = QOpenGLContext::currentContext();
    // Objects are already usable in a sharing context: nothing is switched and nothing restored.
    if (current && QOpenGLContext::areSharing(current, shared.m_context))
        return;
    m_previous = current;
    m_previousSurface = current ? current->surface() : nullptr;
    m_switched = true;
    // Recorded as switched even if the hand-over fails, so the destructor still restores.
    m_ok = kpv::handOverContext(shared.m_context, shared.m_surface);
}

LMShareGLContext::Scope::~Scope()
{
    if (!m_switched)
        return;
    // A previous context without a surface cannot be made current again; the context is released
    // instead.
    if (m_previous && m_previousSurface)
        kpv::handOverContext(m_previous, m_previousSurface);
    else
        kpv::releaseContext();
}
