#pragma once
// Gathers a wheel's reports without a gesture into whole notches. A wheel that clicks reports a
// notch at a time; a smooth wheel, or a touchpad that reports no gesture, reports parts of a
// notch (an eighth, a quarter) or pixels. Acting on each report would zoom or step several times
// a notch; the parts add up instead, and turning the other way starts afresh.

namespace kpv {
class Event;
}

class WheelNotchCounter {
public:
    // A touchpad's pixels that make one notch.
    static constexpr double kPixelsPerNotch = 40;

    // The whole notches made so far by `e`'s vertical delta and those before it, with their
    // sign (positive away from the user); 0 while they make less than one. What is left of a
    // notch waits for the next report.
    double addVertical(const kpv::Event& e);
    double add(double delta, bool pixels);
    void reset() { m_parts = 0; }

private:
    double m_parts = 0;
};
