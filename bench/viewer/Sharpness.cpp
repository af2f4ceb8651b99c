/*
 * Scores a picture's sharpness, and the sharpness a Lanczos downscale of a JPEG reaches at a given
 * scale. `of` sums the absolute luma steps from each pixel to its right and lower neighbours, as a
 * percentage of the summed brightness. `lanczosReference` decodes the file with TurboJPEG and
 * crops its centre square. It downscales the crop with a separable Lanczos-3 filter: resampleRows
 * across, a transpose, then resampleRows again. It rounds to 8 bits, drops a border, and scores
 * the result with `of`. Any failure gives NaN.
 */
#include "Sharpness.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace bench_sharpness {

double of(const unsigned char *pixels, int width, int height, int stride, int channels)
{
    // Without two columns and two rows there is no neighbour pair to compare.
    if (width < 2 || height < 2)
        return NAN;
    auto luma = [&](int x, int y) {
        const unsigned char *p = pixels + size_t(y) * size_t(stride) + size_t(x) * size_t(channels);
        // The first three bytes of a pixel are averaged, so `channels` must be at least 3; any
        // fourth byte is ignored.
        return (int(p[0]) + int(p[1]) + int(p[2])) / 3.0;
    };
    double sum = 0, brightness = 0;
    // Stopping one short keeps x + 1 and y + 1 inside the picture; the last row and column count
    // only as neighbours.
    for (int y = 0; y + 1 < height; ++y)
        for (int x = 0; x + 1 < width; ++x) {
            const double here = luma(x, y);
            sum += std::abs(luma(x + 1, y) - here) + std::abs(luma(x, y + 1) - here);
            brightness += here;
        }
    // In percent of the brightness: a picture fading in is as sharp as it will be.
    return brightness > 0 ? 100 * sum / (2 * brightness) : NAN;
}

namespace {

double lanczos3(double x)
{
    x = std::abs(x);
    // At zero the formula would be 0 / 0; its limit there is 1.
    if (x < 1e-9)
        return 1;
    if (x >= 3)
        return 0;
    const double px = M_PI * x;
    return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

// One pass of a separable downscale: `in` is n rows of `len` samples (3 channels, stride len*3);
// the result has `out` samples per row.
std::vector<double> resampleRows(const std::vector<double> &in, int len, int rows, int out, double scale)
{
    std::vector<double> result(size_t(out) * size_t(rows) * 3, 0.0);
    // The filter reaches three output samples each way, so at scale 0.25 it covers 12 input
    // samples on each side of the centre.
    const double support = 3 / scale;
    for (int o = 0; o < out; ++o) {
        // Maps an output sample's centre into input coordinates: at scale 0.5, output 0 lies at
        // input 0.5 and output 1 at 2.5.
        const double centre = (o + 0.5) / scale - 0.5;
        const int first = std::max(0, int(std::floor(centre - support)));
        const int last = std::min(len - 1, int(std::ceil(centre + support)));
        std::vector<double> w;
        double total = 0;
        for (int i = first; i <= last; ++i) {
            w.push_back(lanczos3((i - centre) * scale));
            total += w.back();
        }
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 3; ++c) {
                double v = 0;
                for (int i = first; i <= last; ++i)
                    v += w[size_t(i - first)] * in[(size_t(r) * size_t(len) + size_t(i)) * 3 + size_t(c)];
                // Dividing by the summed weights keeps brightness where the window was clamped at
                // an edge.
                result[(size_t(r) * size_t(out) + size_t(o)) * 3 + size_t(c)] = v / total;
            }
    }
    return result;
}

} // namespace

double lanczosReference(const std::string &path, double scale)
{
    // Only downscales or 1:1 are handled; the negated test also rejects NaN.
    if (!(scale > 0 && scale <= 1))
        return NAN;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return NAN;
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    tjhandle tj = tjInitDecompress();
    int width = 0, height = 0, sub = 0, space = 0;
    std::vector<unsigned char> rgb;
    // On a failed header or decode, `rgb` stays or becomes empty and the call returns NaN.
    if (tj && tjDecompressHeader3(tj, bytes.data(), (unsigned long)bytes.size(), &width, &height, &sub, &space) == 0) {
        rgb.resize(size_t(width) * size_t(height) * 3);
        if (tjDecompress2(tj, bytes.data(), (unsigned long)bytes.size(), rgb.data(), width, 0, height, TJPF_RGB,
                          TJFLAG_ACCURATEDCT) != 0)
            rgb.clear();
    }
    if (tj)
        tjDestroy(tj);
    if (rgb.empty())
        return NAN;
    // The centre square of 1200 pixels (or less), as floating point.
    const int side = std::min({1200, width, height});
    // A 6000 x 4000 file gives side 1200, x0 2400 and y0 1400.
    const int x0 = (width - side) / 2, y0 = (height - side) / 2;
    std::vector<double> crop(size_t(side) * size_t(side) * 3);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side * 3; ++x)
            crop[size_t(y) * size_t(side) * 3 + size_t(x)] =
                rgb[(size_t(y0 + y) * size_t(width) + size_t(x0)) * 3 + size_t(x)];
    // A scale of 0.25 on a 1200 side gives 300 samples; never fewer than 2.
    const int out = std::max(2, int(std::lround(side * scale)));
    // Across, then down (by resampling the transposed rows).
    std::vector<double> across = resampleRows(crop, side, side, out, scale);
    // Transposing lets the same row resampler do the vertical pass.
    std::vector<double> transposed(size_t(out) * size_t(side) * 3);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < out; ++x)
            for (int c = 0; c < 3; ++c)
                transposed[(size_t(x) * size_t(side) + size_t(y)) * 3 + size_t(c)] =
                    across[(size_t(y) * size_t(out) + size_t(x)) * 3 + size_t(c)];
    std::vector<double> down = resampleRows(transposed, side, out, out, scale);
    // Back to 8 bits, as a screen shows it, without the outer rows the filter saw only in part.
    const int margin = 4, inner = out - 2 * margin;
    // With 4 samples dropped per side, fewer than 10 output samples leave no picture to score.
    if (inner < 2)
        return NAN;
    std::vector<unsigned char> pixels(size_t(inner) * size_t(inner) * 3);
    for (int y = 0; y < inner; ++y)
        for (int x = 0; x < inner; ++x)
            for (int c = 0; c < 3; ++c) {
                // down holds columns of the transposed picture: (x, y) lies at [x * out + y].
                const double v = down[(size_t(x + margin) * size_t(out) + size_t(y + margin)) * 3 + size_t(c)];
                pixels[(size_t(y) * size_t(inner) + size_t(x)) * 3 + size_t(c)] =
                    (unsigned char)std::clamp(std::lround(v), 0L, 255L);
            }
    return of(pixels.data(), inner, inner, inner * 3, 3);
}

} // namespace bench_sharpness
