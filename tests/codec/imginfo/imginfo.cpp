// Sniffing, header readers, the EXIF thumbnail walk, the GIF animation test and the name checks.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "MStream.h"
#include "MdImgInfo.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the left vector by value and appends the right one, so a chain such as str("BM") + le32(0)
// + ... builds a file from left to right without changing any of its parts.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes str(const char* s) { return Bytes(s, s + std::strlen(s)); }
// Keeps the low 16 bits and writes the low byte first. le32 writes the low half and then the high
// half, so le32(0x12345678) gives 78 56 34 12. The be helpers write the high byte first.
Bytes le16(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
Bytes le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
Bytes be16(uint32_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
Bytes be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// Collects the results of one call. The starting values 77 and -1 show when a reader leaves an
// output unwritten.
struct Info {
    MResult r;
    ImgFormat type = 77;
    MdImgSize size{-1, -1};
    int64_t detail = -1, bits = -1;
};

// viaFileInfo takes priority over thumb. Whichever entry point runs, the stream must end at the
// position it had before the call.
Info info(Bytes data, bool thumb = false, const char* name = nullptr, bool viaFileInfo = false) {
    Info i;
    // An empty vector passes a null block of size 0 instead of calling data() on an empty vector.
    MSTREAM s = MStreamOpenFromMemoryBlock(data.empty() ? nullptr : data.data(), int64_t(data.size()));
    // Starting at byte 3 rather than 0 checks that the readers put back the caller's position and
    // do not just rewind. Inputs of 3 bytes or fewer stay at 0.
    MStreamSeek(s, 0, data.size() > 3 ? 3 : 0);
    const int64_t before = MStreamTell(s);
    if (viaFileInfo)
        i.r = MImgGetFileInfoWithFileName(nullptr, s, name, &i.type, &i.size, &i.detail, &i.bits);
    else if (thumb)
        i.r = MdUtilsGetThumbImgInfoEx(s, &i.type, &i.size, &i.detail, &i.bits);
    else
        i.r = MdUtilsGetImgInfoEx(s, &i.type, &i.size, &i.detail, &i.bits);
    EXPECT_EQ(MStreamTell(s), before) << "position restored";
    MStreamClose(s);
    return i;
}

// Builds a 14-byte file header whose pixel offset is 54, followed by a 40-byte info header. Width
// and height are stored as signed values, so a negative height marks a top-down bitmap.
Bytes bmpHeader(int32_t w, int32_t h, int bits) {
    return str("BM") + le32(0) + le32(0) + le32(54) + le32(40) + le32(uint32_t(w)) + le32(uint32_t(h)) + le16(1) +
           le16(uint32_t(bits)) + Bytes(24, 0);
}
// Writes the signature, an IHDR chunk of length 13 (width, height, depth, colour type and three
// zero bytes), a zero CRC and 4 padding bytes. Byte 24 is the depth and byte 25 is the colour
// type.
Bytes pngHeader(uint32_t w, uint32_t h, int depth, int type) {
    return Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10} + be32(13) + str("IHDR") + be32(w) + be32(h) +
           Bytes{uint8_t(depth), uint8_t(type), 0, 0, 0} + be32(0) + Bytes(4, 0);
}
// Writes SOI, an APP0 segment of length 6 with 4 payload bytes, and a fill 0xFF before the SOF
// marker. The SOF segment has length 8: precision, height, width and component count, followed by
// zeros.
Bytes jpeg(uint8_t sof, uint16_t w, uint16_t h, int comps) {
    return Bytes{0xFF, 0xD8, 0xFF, 0xE0} + be16(6) + Bytes{1, 2, 3, 4} + Bytes{0xFF, 0xFF, sof} + be16(8) +
           Bytes{8} + be16(h) + be16(w) + Bytes{uint8_t(comps)} + Bytes(12, 0);
}
// Describes a 5x3 screen. Packed byte 0x81 sets the global table flag with size field 1, which
// gives 4 entries, so the table takes 12 bytes. After a graphic control extension come the
// requested number of one-sub-block images, then the trailer 0x3B.
Bytes gif(int images) {
    Bytes g = str("GIF89a") + le16(5) + le16(3) + Bytes{0x81, 0, 0} + Bytes(12, 0);
    g = g + Bytes{0x21, 0xF9, 4, 0, 0, 0, 0, 0};
    for (int i = 0; i < images; ++i) g = g + Bytes{0x2C} + Bytes(8, 0) + Bytes{0, 2, 2, 0x4C, 0x01, 0};
    return g + Bytes{0x3B};
}

// Each row starts at position 0 and calls _GetImgFormat directly. t starts at 77, so rows that
// expect 0 show that the type is cleared on failure. Ten zero bytes count as WBMP, and a gzip
// header counts as SVG.
TEST(ImgInfo, SniffingRules) {
    struct Row { const char* name; Bytes data; ImgFormat type; MResult r; };
    const Row rows[] = {
        {"jpeg", {0xFF, 0xD8, 0, 0}, MD_IMG_JPEG, MOK},
        {"gif", str("GIF87a"), MD_IMG_GIF, MOK},
        {"bmp alone", str("BM"), MD_IMG_BMP, MOK},
        {"png", {0x89, 'P', 'N', 'G'}, MD_IMG_PNG, MOK},
        {"tiff II", str("II*\0"), MD_IMG_TIFF, MOK},
        {"tiff MM", str("MM"), MD_IMG_TIFF, MOK},
        {"ico", {0, 0, 1, 0, 1, 0}, MD_IMG_ICO, MOK},
        {"cur", {0, 0, 2, 0, 1, 0}, MD_IMG_ICO, MOK},
        {"ten zeros", Bytes(10, 0), MD_IMG_WBMP, MOK},
        {"ftyp", {0, 0, 0, 0, 'f', 't', 'y', 'p'}, 0, MERR_UNSUPPORTED},
        {"swf", str("FWS"), MD_IMG_SWF, MOK},
        {"svg", str("<?xml version='1.0'?><svg/>"), MD_IMG_SVG, MOK},
        {"xml", str("<?xml version='1.0'?><html/>"), 0, MERR_UNSUPPORTED},
        {"gzip", {0x1F, 0x8B, 0x08, 0}, MD_IMG_SVG, MOK},
        {"text", str("hello"), 0, MERR_UNSUPPORTED},
    };
    for (const Row& row : rows) {
        Bytes d = row.data;
        MSTREAM s = MStreamOpenFromMemoryBlock(d.data(), int64_t(d.size()));
        ImgFormat t = 77;
        EXPECT_EQ(_GetImgFormat(s, &t), row.r) << row.name;
        EXPECT_EQ(t, row.type) << row.name;
        MStreamClose(s);
    }
    // "<svg" split across two 256-byte blocks is not seen.
    Bytes split = str("<?xml") + Bytes(250, ' ') + str("<svg");
    MSTREAM s = MStreamOpenFromMemoryBlock(split.data(), int64_t(split.size()));
    ImgFormat t;
    EXPECT_EQ(_GetImgFormat(s, &t), MERR_UNSUPPORTED);
    MStreamClose(s);
}

TEST(ImgInfo, HeaderReadersReportSizeAndDepth) {
    // A height of -5 (top-down) is still reported as 5. INT32_MIN has no positive counterpart in
    // 32 bits and is refused.
    Info up = info(bmpHeader(7, 5, 24)), down = info(bmpHeader(7, -5, 24));
    EXPECT_EQ(up.r, MOK);
    EXPECT_EQ(up.size.lHeight, 5);
    EXPECT_EQ(down.size.lHeight, 5);
    EXPECT_EQ(down.bits, 24);
    EXPECT_EQ(info(bmpHeader(7, INT32_MIN, 24)).r, MERR_INVALID_PARAM);
    // Uses the 12-byte core header, whose width and height are 16-bit: width 9, height 4, 8 bits
    // per pixel.
    Bytes core = str("BM") + le32(0) + le32(0) + le32(26) + le32(12) + le16(9) + le16(4) + le16(1) + le16(8);
    Info c = info(core);
    EXPECT_EQ(c.size.lWidth, 9);
    EXPECT_EQ(c.bits, 8);

    // Colour type 2 is three samples, so depth 8 gives 24 bits. Type 6 is four samples, so depth
    // 16 gives 64 bits.
    EXPECT_EQ(info(pngHeader(3, 4, 8, 2)).bits, 24);
    EXPECT_EQ(info(pngHeader(3, 4, 16, 6)).bits, 64);
    Bytes png25 = pngHeader(3, 4, 8, 2);
    // 25 bytes stop right after the depth byte, leaving the colour type unread.
    png25.resize(25);
    EXPECT_EQ(info(png25).r, MERR_UNSUPPORTED);

    // SOF2 marks a progressive frame. Four components are still reported as 24 bits.
    Info j = info(jpeg(0xC2, 640, 480, 4));
    EXPECT_EQ(j.r, MOK);
    EXPECT_EQ(j.size.lWidth, 640);
    EXPECT_EQ(j.size.lHeight, 480);
    EXPECT_EQ(j.bits, 24);
    EXPECT_EQ(j.detail, MD_DETAIL_JPEG_PROGRESSIVE);
    EXPECT_EQ(info(jpeg(0xC0, 1, 1, 1)).detail, MD_DETAIL_JPEG_BASELINE);
    EXPECT_EQ(info(jpeg(0xC1, 1, 1, 3)).detail, MD_DETAIL_CODEC);
    // An SOS marker before any frame header is unsupported.
    EXPECT_EQ(info(jpeg(0xDA, 1, 1, 3)).r, MERR_UNSUPPORTED);
    // The APP0 length of 1 is smaller than the 2 bytes the length field itself takes.
    Bytes badLen = Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 1} + Bytes(20, 0);
    EXPECT_EQ(info(badLen).r, MERR_INVALID_PARAM);

    Info g = info(gif(1));
    EXPECT_EQ(g.size.lWidth, 5);
    EXPECT_EQ(g.bits, 2);

    // The width is a multibyte integer: 0x81 has the continuation bit set and carries 1, so the
    // value is 1 << 7 | 0x00 = 128. The height is the single byte 5.
    Info w = info(Bytes{0, 0, 0x81, 0x00, 0x05});
    EXPECT_EQ(w.type, MD_IMG_WBMP);
    EXPECT_EQ(w.size.lWidth, 128);
    EXPECT_EQ(w.size.lHeight, 5);
    EXPECT_EQ(w.bits, 1);

    // A 6-byte header and one 16-byte directory entry put the image at offset 22. The bitmap
    // header says 32x64 because its height covers both masks, so the reported height is 32.
    Bytes ico = Bytes{0, 0, 1, 0, 1, 0} + Bytes(12, 0) + le32(22) + le32(40) + le32(32) + le32(64) + le16(1) +
                le16(32) + Bytes(24, 0);
    Info i = info(ico);
    EXPECT_EQ(i.r, MOK);
    EXPECT_EQ(i.size.lHeight, 32);
    EXPECT_EQ(i.bits, 32);
    // Cutting at 30 bytes stops inside the bitmap header, which gives a read error rather than an
    // unsupported result.
    Bytes shortIco(ico.begin(), ico.begin() + 30);
    EXPECT_EQ(info(shortIco).r, MERR_FILE_READ);

    // Little-endian TIFF: width SHORT, height LONG, three samples of 8 bits at an offset.
    Bytes tif = str("II") + le16(42) + le32(8) + le16(4) + le16(256) + le16(3) + le32(1) + le32(33) + le16(257) +
                le16(4) + le32(1) + le32(44) + le16(277) + le16(3) + le32(1) + le32(3) + le16(258) + le16(3) +
                le32(3) + le32(62) + le32(0) + le16(8) + le16(8) + le16(8);
    // The IFD holds 4 entries, so it ends at 8 + 2 + 48 + 4 = 62. The three 16-bit samples sit at
    // that offset.
    Info t = info(tif);
    EXPECT_EQ(t.r, MOK);
    EXPECT_EQ(t.size.lWidth, 33);
    EXPECT_EQ(t.size.lHeight, 44);
    EXPECT_EQ(t.bits, 8);
    // In big-endian order a SHORT value fills the first two bytes of the 4-byte value field, hence
    // be16(70) followed by be16(0).
    Bytes mm = str("MM") + be16(42) + be32(8) + be16(2) + be16(256) + be16(3) + be32(1) + be16(70) + be16(0) +
               be16(257) + be16(4) + be32(1) + be32(90);
    Info m = info(mm);
    EXPECT_EQ(m.size.lWidth, 70);
    EXPECT_EQ(m.size.lHeight, 90);
}

TEST(ImgInfo, GifAnimationAndWbmpNameChecks) {
    // One image descriptor is reported as still and two as animated.
    EXPECT_EQ(info(gif(1), false, "a.gif", true).detail, MD_DETAIL_GIF_STILL);
    EXPECT_EQ(info(gif(2), false, "a.gif", true).detail, MD_DETAIL_GIF_ANIMATED);
    Bytes wbmp{0, 0, 4, 4};
    // The 4 bytes {0, 0, 4, 4} are accepted as WBMP only when the name's extension is wbmp, in any
    // letter case, or when there is no extension. A .bmp name gives type 0.
    Info bad = info(wbmp, false, "photo.bmp", true);
    EXPECT_EQ(bad.type, 0u);
    EXPECT_EQ(bad.r, MERR_UNSUPPORTED);
    EXPECT_EQ(info(wbmp, false, "photo.WbMp", true).type, MD_IMG_WBMP);
    EXPECT_EQ(info(wbmp, false, "photo", true).type, MD_IMG_WBMP);

    Bytes g = gif(2);
    MSTREAM s = MStreamOpenFromMemoryBlock(g.data(), int64_t(g.size()));
    MInt64 animated = -1;
    // The two-image GIF sets animated to 1. A broken signature returns MERR_REGISTRATION.
    EXPECT_EQ(SGetGifFileAttr(s, &animated), MOK);
    EXPECT_EQ(animated, 1);
    MStreamClose(s);
    Bytes notGif = str("GIX89a") + Bytes(20, 0);
    s = MStreamOpenFromMemoryBlock(notGif.data(), int64_t(notGif.size()));
    EXPECT_EQ(SGetGifFileAttr(s, &animated), MERR_REGISTRATION);
    MStreamClose(s);
}

TEST(ImgInfo, ExifThumbnailWalk) {
    // The TIFF header is 8 bytes, IFD0 at 8 has 0 entries and points to 14, and IFD1 with 2
    // entries ends at 14 + 2 + 24 + 4 = 44. So the padding is empty and the thumbnail starts at
    // offset 44, counted from the TIFF header.
    Bytes thumb = jpeg(0xC0, 160, 120, 3);
    // TIFF header, IFD0 with no entries, IFD1 with the thumbnail's offset and length.
    Bytes tiff = str("II") + le16(42) + le32(8) + le16(0) + le32(14) + le16(2) + le16(513) + le16(4) + le32(1) +
                 le32(44) + le16(514) + le16(4) + le32(1) + le32(uint32_t(thumb.size())) + le32(0);
    tiff = tiff + Bytes(44 - tiff.size(), 0) + thumb;
    // The APP1 length counts its own 2 bytes, "Exif" and the two zero bytes, hence tiff.size() +
    // 8.
    Bytes app1 = Bytes{0xFF, 0xD8, 0xFF, 0xE1} + be16(uint16_t(tiff.size() + 8)) + str("Exif") + Bytes{0, 0} + tiff;
    // The main frame stores height 1000 and width 2000, so the main image and the thumbnail can be
    // told apart.
    Bytes file = app1 + Bytes{0xFF, 0xC0} + be16(8) + Bytes{8} + be16(1000) + be16(2000) + Bytes{3} + Bytes(8, 0);
    Info main = info(file);
    EXPECT_EQ(main.size.lWidth, 2000);
    Info t = info(file, true);
    EXPECT_EQ(t.r, MOK);
    EXPECT_EQ(t.size.lWidth, 160);
    EXPECT_EQ(t.size.lHeight, 120);
    // A JPEG without EXIF, and a PNG, have no thumbnail and are refused.
    EXPECT_EQ(info(jpeg(0xC0, 5, 5, 3), true).r, MERR_INVALID_PARAM);
    EXPECT_EQ(info(pngHeader(3, 4, 8, 2), true).r, MERR_INVALID_PARAM);
}

TEST(ImgInfo, FileTypeByExtension) {
    struct Row { const char* name; ImgFormat type; };
    // The extension after the last dot is matched without regard to case. A name without a stem
    // (".bmp" or "a.") and unknown extensions such as gz give 0, while svgz maps to SVG and icon
    // maps to ICO.
    for (const Row& r : {Row{"a.JPEG", MD_IMG_JPEG}, Row{"x.tar.gz", 0}, Row{".bmp", 0}, Row{"a.", 0},
                         Row{"dir.d/pic.PnG", MD_IMG_PNG}, Row{"a.svgz", MD_IMG_SVG}, Row{"i.icon", MD_IMG_ICO},
                         Row{"t.tif", MD_IMG_TIFF}, Row{"noext", 0}})
        EXPECT_EQ(MdUtilsGetFileType(r.name), r.type) << r.name;
    EXPECT_EQ(MdUtilsGetFileType(nullptr), 0u);
}

// In a Turkish locale the C library folds "I" to no ASCII letter; an extension is still known in
// capitals there.
TEST(ImgInfo, FileTypeByExtensionInATurkishLocale) {
    // The name is copied because the string that setlocale returns may be overwritten by the next
    // call.
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    if (!std::setlocale(LC_CTYPE, "tr_TR.UTF-8"))
        GTEST_SKIP() << "no Turkish locale here";
    EXPECT_EQ(MdUtilsGetFileType("SCAN.TIF"), MD_IMG_TIFF);
    EXPECT_EQ(MdUtilsGetFileType("ANIM.GIF"), MD_IMG_GIF);
    std::setlocale(LC_CTYPE, before.c_str());
}

TEST(ImgInfo, FittingArithmetic) {
    int64_t w = 4000, h = 3000;
    double scale = 0;
    // The smaller ratio, 800/4000 = 0.2, fits both sides: 4000x3000 becomes 800x600.
    ASSERT_EQ(MdUtilsCalcFitinSize(800, 800, &w, &h, &scale), MOK);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_DOUBLE_EQ(scale, 0.2);
    w = 4000, h = 3000;
    // The larger ratio, 800/3000, is used: 4000 x 0.2667 = 1066.67, which is truncated to 1066.
    ASSERT_EQ(MdUtilsCalcFitoutSize(800, 800, &w, &h, nullptr), MOK);
    EXPECT_EQ(w, 1066);
    EXPECT_EQ(h, 800);
    w = 100, h = 50;
    // An image that already fits keeps its size, with scale 1.
    ASSERT_EQ(MdUtilsCalcFitinSize(800, 800, &w, &h, &scale), MOK);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(scale, 1.0);
    w = 10000, h = 1;
    // Shrinking 10000x1 by 0.01 would give a height of 0. The result stays at 1.
    ASSERT_EQ(MdUtilsCalcFitinSize(100, 100, &w, &h, nullptr), MOK);
    EXPECT_EQ(h, 1);
    // A zero box side and ratios that round to zero are refused instead of dividing by zero.
    w = 10, h = 10;
    EXPECT_EQ(MdUtilsCalcFitinSize(0, 5, &w, &h, nullptr), MERR_INVALID_PARAM);
    w = 1, h = 100000;
    EXPECT_EQ(MdUtilsCalcFitoutSize(5000, 10, &w, &h, nullptr), MERR_INVALID_PARAM);
    EXPECT_EQ(w, 1);

    w = 3, h = 1;
    // 3 x 0.1 = 0.3 and 1 x 0.1 = 0.1, and both are raised to the minimum of 1.
    MdUtilsCalcZoomSize(&w, &h, 0.1);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    MInt64 rect[4] = {10, 15, 25, 31};
    // The halves 7.5, 12.5 and 15.5 round up to 8, 13 and 16.
    MdUtilsCalcZoomRegion(rect, 0.5);
    EXPECT_EQ(rect[0], 5);
    EXPECT_EQ(rect[1], 8);
    EXPECT_EQ(rect[2], 13);
    EXPECT_EQ(rect[3], 16);

    // A zoom that is not a number, is infinite or overflows a size is refused and leaves the
    // values as they were, instead of converting an out-of-range double to an integer.
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -0.5}) {
        w = 640, h = 480;
        EXPECT_EQ(MdUtilsCalcZoomSize(&w, &h, bad), MERR_INVALID_PARAM) << bad;
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
        MInt64 r[4] = {1, 2, 3, 4};
        EXPECT_EQ(MdUtilsCalcZoomRegion(r, bad), MERR_INVALID_PARAM) << bad;
        EXPECT_EQ(r[3], 4);
    }
}

TEST(ImgInfo, EveryPrefixIsReadSafely) {
    // Each header is cut at every length from 0 to one byte short and passed through all three
    // entry points. Only the position check inside info is asserted.
    for (const Bytes& f : {bmpHeader(3, 3, 8), pngHeader(3, 3, 8, 6), jpeg(0xC2, 9, 9, 3), gif(2)}) {
        for (size_t n = 0; n < f.size(); ++n) {
            Bytes prefix(f.begin(), f.begin() + long(n));
            info(prefix);
            info(prefix, true);
            info(prefix, false, "x.gif", true);
        }
    }
}

}  // namespace
