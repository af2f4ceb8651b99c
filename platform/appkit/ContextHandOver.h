#pragma once
// Changing the current OpenGL context on this thread among contexts that share their objects.
//
// A texture or frame buffer one context fills is fit for another to read only once the GPU has
// done the filling: contexts of one share group keep queues of their own, which a driver may run
// side by side, so a flush alone lets the second context read a texture half made (a photo card
// drawn blank). These calls put a fence behind the work of the context they leave and have the
// next context wait for it on the GPU; neither waits on the processor. A context without fences
// (before OpenGL 3.2 and without the sync extension) is only flushed.

class QOpenGLContext;
class QSurface;

namespace kpv {

// Makes `to` current on `surface` in place of the current context. Returns whether it is current.
bool handOverContext(QOpenGLContext* to, QSurface* surface);

// Leaves no context current; the next context made current with handOverContext() that shares
// objects with the one left waits for its work.
void releaseContext();

} // namespace kpv
