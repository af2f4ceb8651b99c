#pragma once
// A float model of how a colour stored in Adobe RGB (1998) looks on an sRGB screen, to check the
// pictures the program shows or hands over against, and a check of a solid picture against it.

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace kpv::test {

inline double srgbEncoded(double v)
{
    v = std::clamp(v, 0.0, 1.0);
    return 255.0 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
}

// Decoded by Adobe RGB's gamma, taken through its primaries to XYZ and from there to sRGB.
inline std::array<double, 3> adobeRgbInSrgb(QRgb stored)
{
    static const double toXyz[3][3] = {{0.5767309, 0.1855540, 0.1881852},
                                       {0.2973769, 0.6273491, 0.0752741},
                                       {0.0270343, 0.0706872, 0.9911085}};
    static const double toSrgb[3][3] = {{3.2404542, -1.5371385, -0.4985314},
                                        {-0.9692660, 1.8760108, 0.0415560},
                                        {0.0556434, -0.2040259, 1.0572252}};
    const int rgb[3] = {qRed(stored), qGreen(stored), qBlue(stored)};
    double linear[3], xyz[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c)
        linear[c] = std::pow(rgb[c] / 255.0, 563.0 / 256.0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            xyz[r] += toXyz[r][c] * linear[c];
    std::array<double, 3> out{};
    for (int r = 0; r < 3; ++r) {
        double v = 0;
        for (int c = 0; c < 3; ++c)
            v += toSrgb[r][c] * xyz[c];
        out[size_t(r)] = srgbEncoded(v);
    }
    return out;
}

// Whether every pixel of `shown` is, channel by channel and on average, within a level of
// `want`: a conversion made twice, or not at all, is off by tens of levels.
inline ::testing::AssertionResult showsColour(const QImage& shown, const std::array<double, 3>& want)
{
    if (shown.isNull())
        return ::testing::AssertionFailure() << "no picture";
    double mean[3] = {0, 0, 0};
    const QImage rgb = shown.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            const int got[3] = {qRed(p), qGreen(p), qBlue(p)};
            for (int c = 0; c < 3; ++c)
                mean[c] += got[c] / double(rgb.width() * rgb.height());
        }
    for (int c = 0; c < 3; ++c)
        if (std::abs(mean[c] - want[size_t(c)]) >= 1.0)
            return ::testing::AssertionFailure() << "channel " << c << " is " << mean[c] << ", not " << want[size_t(c)];
    return ::testing::AssertionSuccess();
}

}  // namespace kpv::test
