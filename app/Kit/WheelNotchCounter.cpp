#include "Kit/WheelNotchCounter.h"

#include "appkit/Event.h"

#include <cmath>

double WheelNotchCounter::addVertical(const kpv::Event& e)
{
    return add(e.scrollingDeltaY(), e.hasPreciseScrollingDeltas());
}

double WheelNotchCounter::add(double delta, bool pixels)
{
    if (delta == 0 || !std::isfinite(delta))
        return 0;
    const double notches = pixels ? delta / kPixelsPerNotch : delta;
    if ((notches < 0) != (m_parts < 0))
        m_parts = 0;
    m_parts += notches;
    // A part short of a whole notch by a rounding error counts as whole.
    const double whole = std::trunc(m_parts + (m_parts < 0 ? -1e-9 : 1e-9));
    m_parts -= whole;
    if (std::abs(m_parts) < 1e-9)
        m_parts = 0;
    return whole;
}
