#include "appkit/ContextHandOver.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <vector>

namespace kpv {
namespace {

// OpenGL 3.2 sync objects, by their own names (desktop OpenGL and ES 3.0 alike).
typedef struct __GLsync* GLsyncHandle;
constexpr GLenum kSyncGpuCommandsComplete = 0x9117;
constexpr GLuint64 kTimeoutIgnored = 0xFFFFFFFFFFFFFFFFull;

struct SyncCalls {
    GLsyncHandle (*fence)(GLenum, GLbitfield) = nullptr;
    void (*wait)(GLsyncHandle, GLbitfield, GLuint64) = nullptr;
    void (*remove)(GLsyncHandle) = nullptr;
    explicit operator bool() const { return fence && wait && remove; }
};

SyncCalls syncCalls(QOpenGLContext* context)
{
    SyncCalls calls;
    const QSurfaceFormat format = context->format();
    const bool has = context->isOpenGLES() ? format.majorVersion() >= 3
                                            : format.version() >= qMakePair(3, 2) || context->hasExtension("GL_ARB_sync");
    if (!has)
        return calls;
    calls.fence = reinterpret_cast<decltype(calls.fence)>(context->getProcAddress("glFenceSync"));
    calls.wait = reinterpret_cast<decltype(calls.wait)>(context->getProcAddress("glWaitSync"));
    calls.remove = reinterpret_cast<decltype(calls.remove)>(context->getProcAddress("glDeleteSync"));
    return calls;
}

// Fences behind the work of contexts left with none current after them, with their share
// groups, for the next context of the group made current to wait for.
struct Pending {
    GLsyncHandle fence;
    QOpenGLContextGroup* group;
};
std::vector<Pending> g_pending;

void waitFor(QOpenGLContext* current, GLsyncHandle fence)
{
    if (const SyncCalls calls = syncCalls(current)) {
        calls.wait(fence, 0, kTimeoutIgnored);
        calls.remove(fence); // freed once no longer waited for
    }
}

// Has the current context wait for the pending fences of its share group.
void waitForPending(QOpenGLContext* current)
{
    QOpenGLContextGroup* group = current->shareGroup();
    for (auto it = g_pending.begin(); it != g_pending.end();) {
        if (it->group == group) {
            waitFor(current, it->fence);
            it = g_pending.erase(it);
        } else {
            ++it;
        }
    }
}

// A fence behind everything the current context has asked, flushed so that it is sure to come.
GLsyncHandle fenceBehind(QOpenGLContext* current)
{
    const SyncCalls calls = syncCalls(current);
    GLsyncHandle fence = calls ? calls.fence(kSyncGpuCommandsComplete, 0) : nullptr;
    current->functions()->glFlush();
    return fence;
}

} // namespace

bool handOverContext(QOpenGLContext* to, QSurface* surface)
{
    if (!to)
        return false;
    QOpenGLContext* from = QOpenGLContext::currentContext();
    if (from == to) // one queue: its own order holds
        return to->surface() == surface || to->makeCurrent(surface);
    GLsyncHandle fence = from && QOpenGLContext::areSharing(from, to) ? fenceBehind(from) : nullptr;
    if (!to->makeCurrent(surface)) {
        // Nothing current to wait in: the next context of the group waits instead.
        if (fence)
            g_pending.push_back({fence, from->shareGroup()});
        return false;
    }
    waitForPending(to);
    if (fence)
        waitFor(to, fence);
    return true;
}

void releaseContext()
{
    QOpenGLContext* current = QOpenGLContext::currentContext();
    if (!current)
        return;
    // Older pending fences are waited for here, so that the new one comes after them all.
    waitForPending(current);
    if (GLsyncHandle fence = fenceBehind(current))
        g_pending.push_back({fence, current->shareGroup()});
    current->doneCurrent();
}

} // namespace kpv
