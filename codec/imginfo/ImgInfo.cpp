// Image type sniffing and header facts read straight from the file, without a decoder.
#include <cstdlib>
#include <cstring>
#include "ADK.h"

#include "MMemory.h"
#include "MdColorID.h"
#include "MdImgInfo.h"
#include "MdIoUtil.h"

// The codec framework's declarations, so that the calls below are checked against it. Its
// library stays optional for this one (targets that link the header readers alone do not link
// the framework): the references are weak and resolve to null without it.
#include "MCodec.h"
#pragma weak MCodec_CreateDecoderEx
#pragma weak MCodec_CreateDecoderExWithFileName
#pragma weak MCodec_GetProp
#pragma weak MCodec_Destroy

namespace {

using mdio::be16;
using mdio::be32;
using mdio::le16;
using mdio::le32;

// Looks for "<svg" in 256-byte blocks from the start; 0 found, 1 not found, 4 no memory.
MResult parseSvg(MSTREAM s) {
    int64_t pos = MStreamTell(s);
    auto* buf = static_cast<uint8_t*>(MMemAlloc(nullptr, 256));
    if (!buf) return MERR_NO_MEMORY;
    MResult r = 1;
    // Scanning restarts at offset 0, not at the current position, because _GetImgFormat has
    // already read the first ten bytes before it calls this.
    if (MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0) == 0) {
        for (;;) {
            int64_t n = MStreamRead(s, buf, 256);
            if (n <= 0) break;
            // The bound i + 3 < n keeps the four-byte compare inside the block just read, so a
            // "<svg" split across two 256-byte reads is not matched.
            for (int64_t i = 0; i + 3 < n; ++i) {
                if (buf[i] == '<' && std::memcmp(buf + i + 1, "svg", 3) == 0) {
                    r = 0;
                    break;
                }
            }
            // A read shorter than 256 bytes marks the end of the stream, so the loop stops without
            // issuing another read.
            if (r == 0 || n < 256) break;
        }
    }
    MMemFree(nullptr, buf);
    // The saved position is restored even when the seek to the start failed and nothing was
    // scanned.
    MStreamSeek(s, MSTREAM_SEEK_BEGIN, pos);
    return r;
}

// On a short read *v is left unchanged and false is returned.
bool readBE16(MSTREAM s, uint16_t* v) {
    uint8_t b[2];
    if (!mdio::readExact(s, b, 2)) return false;
    *v = be16(b);
    return true;
}

}  // namespace

extern "C" {

// Matches signatures in the first ten bytes from the current position and leaves the stream after
// them, so callers seek back before reading headers. MOK always comes with a format set; input
// that matches nothing gives MERR_UNSUPPORTED with MD_IMG_NONE.
MResult _GetImgFormat(MSTREAM stream, ImgFormat* pFormat) {
    if (!stream || !pFormat) return MERR_INVALID_PARAM;
    uint8_t b[10] = {};
    int64_t size = MStreamGetSize(stream);
    // A stream shorter than ten bytes is read in full, and the zero-filled rest of b keeps every
    // comparison defined. A negative size reads nothing. For example, a 3-byte "GIF" stream gives
    // n = 3 and still matches GIF.
    int64_t n = size < 10 ? (size < 0 ? 0 : size) : 10;
    if (MStreamRead(stream, b, n) != n) return MERR_FILE_READ;
    ImgFormat f = MD_IMG_NONE;
    MResult r = MOK;
    // The checks run in order and the first match wins. A gzip header (1F 8B 08) is reported as
    // SVG without looking inside it. An "<?xml" start counts as SVG only if parseSvg finds "<svg"
    // somewhere in the stream.
    if (b[0] == 0xFF && b[1] == 0xD8) f = MD_IMG_JPEG;
    else if (std::memcmp(b, "GIF", 3) == 0) f = MD_IMG_GIF;
    else if (b[0] == 'B' && b[1] == 'M') f = MD_IMG_BMP;
    else if (b[0] == 0x89 && std::memcmp(b + 1, "PNG", 3) == 0) f = MD_IMG_PNG;
    else if ((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M')) f = MD_IMG_TIFF;
    else if (b[0] == 0 && b[1] == 0) {
        // After two zero bytes, a third byte of 1 or 2 followed by a zero byte is taken as ICO.
        // Three zeros with "ft" at offsets 4 and 5 are refused. Every other pair of leading zeros
        // falls through to WBMP, which MImgGetFileInfoWithFileName then checks against the file
        // name.
        if ((b[2] == 1 || b[2] == 2) && b[3] == 0) f = MD_IMG_ICO;
        else if (b[2] == 0 && b[4] == 'f' && b[5] == 't') r = MERR_UNSUPPORTED;
        else f = MD_IMG_WBMP;
    } else if (std::memcmp(b, "FWS", 3) == 0) f = MD_IMG_SWF;
    else if (std::memcmp(b, "<?xml", 5) == 0 && parseSvg(stream) == 0) f = MD_IMG_SVG;
    else if (b[0] == 0x1F && b[1] == 0x8B && b[2] == 0x08) f = MD_IMG_SVG;
    else r = MERR_UNSUPPORTED;
    *pFormat = f;
    return r;
}

// Assumes the 14-byte BMP file header comes first and reads the info header size at offset 14 to
// choose a layout.
MResult _GetInfoFromBmpStream(MSTREAM s, MInt64* w, MInt64* h, MInt64* bits) {
    if (!s) return MERR_INVALID_PARAM;
    if (MStreamSeek(s, MSTREAM_SEEK_BEGIN, 14) != 0) return MERR_FILE_SEEK;
    uint8_t b[40];
    if (!mdio::readExact(s, b, 4)) return MERR_FILE_READ;
    uint32_t size = le32(b);
    // Seeks back to 14 so the chosen header is read whole, including its size field, and the field
    // offsets below count from there.
    if (MStreamSeek(s, MSTREAM_SEEK_BEGIN, 14) != 0) return MERR_FILE_SEEK;
    // The 40, 56, 108 and 124-byte headers share the same leading layout: width at 4, height at 8,
    // bit count at 14. Any other size is read as the 12-byte core header.
    if (size == 40 || size == 56 || size == 108 || size == 124) {
        if (!mdio::readExact(s, b, 40)) return MERR_FILE_READ;
        int32_t height = int32_t(le32(b + 8));
        if (height == INT32_MIN) return MERR_INVALID_PARAM;  // no positive counterpart
        // The width is sign-extended from 32 bits, so a negative stored width is reported as
        // negative. Only the height is made positive, since a negative height only marks a
        // top-down row order.
        if (w) *w = int32_t(le32(b + 4));
        if (h) *h = height < 0 ? -int64_t(height) : height;
        if (bits) *bits = le16(b + 14);
    } else {
        // Core header layout: 16-bit width at 4, height at 6, planes at 8 and bit count at 10.
        if (!mdio::readExact(s, b, 12)) return MERR_FILE_READ;
        if (w) *w = le16(b + 4);
        if (h) *h = le16(b + 6);
        if (bits) *bits = le16(b + 10);
    }
    return MOK;
}

// Reads the GIF signature and logical screen descriptor: width at 6 and height at 8, both
// little-endian, and the packed field at 10.
MResult _GetInfoFromGifStream(MSTREAM s, MInt64* w, MInt64* h, MInt64* bits) {
    if (!s) return MERR_INVALID_PARAM;
    int64_t pos = MStreamTell(s);
    if (MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0) != 0) return MERR_FILE_SEEK;
    if (MStreamGetSize(s) < 13) return MERR_UNSUPPORTED;
    uint8_t b[13];
    bool ok = mdio::readExact(s, b, 13);
    MStreamSeek(s, MSTREAM_SEEK_BEGIN, pos);
    if (!ok) return MERR_FILE_READ;
    if (w) *w = le16(b + 6);
    if (h) *h = le16(b + 8);
    // The low three bits of the packed field are the global colour table size exponent minus one.
    // For example, a packed byte of 0xF7 reports 8 bits.
    if (bits) *bits = (b[10] & 7) + 1;
    return MOK;
}

// More than 25 bytes are needed: the 8-byte signature, the IHDR length and type, width at 16,
// height at 20, bit depth at 24 and colour type at 25.
MResult _GetInfoFromPngStream(MSTREAM s, MInt64* w, MInt64* h, MInt64* bits) {
    if (!s) return MERR_INVALID_PARAM;
    if (MStreamGetSize(s) <= 25) return MERR_UNSUPPORTED;
    uint8_t b[10];
    if (MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0) != 0) return MERR_FILE_SEEK;
    if (!mdio::readExact(s, b, 4)) return MERR_FILE_READ;
    if (b[0] != 0x89 || std::memcmp(b + 1, "PNG", 3) != 0) return MERR_UNSUPPORTED;
    if (MStreamSeek(s, MSTREAM_SEEK_BEGIN, 16) != 0) return MERR_FILE_SEEK;
    if (!mdio::readExact(s, b, 10)) return MERR_FILE_READ;
    // On success the stream is left at offset 0, not at the caller's position.
    MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0);
    int type = b[9];
    // Colour types 0 (grey) and 3 (palette) have one channel, 4 (grey with alpha) has two, 6
    // (RGBA) has four, and anything else is counted as three. For example, depth 8 with type 6
    // gives 32 bits.
    int channels = (type == 0 || type == 3) ? 1 : type == 4 ? 2 : type == 6 ? 4 : 3;
    if (w) *w = be32(b);
    if (h) *h = be32(b + 4);
    if (bits) *bits = int64_t(b[8]) * channels;
    return MOK;
}

// Reads from the current position, which getImgInfo sets to 0 or to an EXIF thumbnail. It walks
// the markers until the first frame header.
MResult _GetInfoFromJpegStream(MSTREAM s, MInt64* w, MInt64* h, MInt64* bits, MInt64* detail) {
    if (!s) return MERR_INVALID_PARAM;
    uint16_t soi;
    if (!readBE16(s, &soi)) return MERR_FILE_READ;
    if (soi != 0xFFD8) return MERR_UNSUPPORTED;
    for (;;) {
        uint8_t m;
        // Skips any bytes up to the next 0xFF, then any 0xFF fill bytes, so that m ends as the
        // marker code.
        do {
            if (!mdio::readByte(s, &m)) return MERR_FILE_READ;
        } while (m != 0xFF);
        do {
            if (!mdio::readByte(s, &m)) return MERR_FILE_READ;
        } while (m == 0xFF);
        // T.81 B.1.1.3: SOF0-3, 5-7, 9-11, 13-15 are frame headers (C4, C8 and CC are not).
        bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof) {
            // SOF0 is reported as baseline, SOF2, SOF6 and SOF10 as progressive, and every other
            // frame type as MD_DETAIL_CODEC.
            int64_t d = m == 0xC0 ? MD_DETAIL_JPEG_BASELINE
                        : (m == 0xC2 || m == 0xC6 || m == 0xCA) ? MD_DETAIL_JPEG_PROGRESSIVE
                                                                 : MD_DETAIL_CODEC;
            uint8_t f[8];  // length, precision, height, width, component count
            if (!mdio::readExact(s, f, 8)) return MERR_FILE_READ;
            if (detail) *detail = d;
            if (h) *h = be16(f + 3);
            if (w) *w = be16(f + 5);
            // Four components are reported as 24 bits; otherwise each component counts 8 bits. For
            // example, three components give 24 and one gives 8.
            if (bits) *bits = 8 * (f[7] == 4 ? 3 : f[7]);
            return MOK;
        }
        // Reaching EOI or start of scan before any frame header leaves no size to read.
        if (m == 0xD9 || m == 0xDA) return MERR_UNSUPPORTED;
        uint16_t len;
        if (!readBE16(s, &len)) return MERR_FILE_READ;
        if (len < 2) return MERR_INVALID_PARAM;  // a length counts its own two bytes
        // Moves past the segment body to the byte where the next marker search begins.
        if (MStreamSeek(s, MSTREAM_SEEK_CUR, int64_t(len) - 2) != 0) return MERR_FILE_SEEK;
    }
}

// Expects a type 0 WBMP header: a zero type byte and a zero fixed-header byte, then width and
// height as multi-byte integers with 7 bits per byte, where the high bit means another byte
// follows.
MResult _GetInfoFromWbmpStream(MSTREAM s, MInt64* w, MInt64* h, MInt64* bits) {
    if (!s) return MERR_INVALID_PARAM;
    uint8_t th[2];
    if (!mdio::readExact(s, th, 2)) return MERR_FILE_READ;
    if (th[0] != 0 || th[1] != 0) return MERR_UNSUPPORTED;
    uint16_t v[2];
    for (auto& value : v) {
        value = 0;
        // Each value takes at most three bytes and is truncated to 16 bits. For example, the bytes
        // 0x81 0x00 give 128.
        for (int i = 0; i < 3; ++i) {
            uint8_t b;
            if (!mdio::readByte(s, &b)) return MERR_FILE_READ;
            value = uint16_t(value * 128 + (b & 0x7F));
            if (!(b & 0x80)) break;
        }
    }
    if (v[0] == 0 || v[1] == 0) return MERR_UNSUPPORTED;
    if (w) *w = v[0];
    if (h) *h = v[1];
    if (bits) *bits = 1;
    return MOK;
}

// Reads the 6-byte directory header (image count at 4) and the first 16-byte entry, whose data
// offset is at 12. It then reads the 40-byte bitmap info header there. Only the first image is
// examined.
MResult _GetInfoFromIcoStream(MSTREAM s, MInt64* w, MInt64* h, MInt64* bits) {
    if (!s) return MERR_INVALID_PARAM;
    uint8_t dir[6], entry[16], bih[40];
    if (!mdio::readExact(s, dir, 6)) return MERR_FILE_READ;
    if (le16(dir + 4) == 0) return MERR_UNSUPPORTED;
    if (!mdio::readExact(s, entry, 16)) return MERR_FILE_READ;
    if (MStreamSeek(s, MSTREAM_SEEK_BEGIN, int64_t(le32(entry + 12))) != 0) return MERR_FILE_SEEK;
    if (!mdio::readExact(s, bih, 40)) return MERR_FILE_READ;
    if (w) *w = int32_t(le32(bih + 4));
    if (h) *h = int32_t(le32(bih + 8)) / 2;  // the height covers the colour and mask images
    if (bits) *bits = le16(bih + 14);
    return MOK;
}

MResult _GetInfoFromTifStream(MSTREAM s, MInt64* w, MInt64* h, MInt64* bits) {
    if (!s) return MERR_INVALID_PARAM;
    if (MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0) != 0) return MERR_FILE_SEEK;
    uint8_t hd[8];
    if (!mdio::readExact(s, hd, 8)) return MERR_FILE_READ;
    bool big;
    if (hd[0] == 'M' && hd[1] == 'M') big = true;
    else if (hd[0] == 'I' && hd[1] == 'I') big = false;
    else return MERR_UNSUPPORTED;
    // These helpers read fields in the byte order named by the "MM" or "II" header.
    auto u16 = [big](const uint8_t* p) { return big ? be16(p) : le16(p); };
    auto u32 = [big](const uint8_t* p) { return big ? be32(p) : le32(p); };
    if (u16(hd + 2) != 42) return MERR_UNSUPPORTED;
    if (MStreamSeek(s, MSTREAM_SEEK_BEGIN, int64_t(u32(hd + 4))) != 0) return MERR_FILE_SEEK;
    uint8_t cb[2];
    if (!mdio::readExact(s, cb, 2)) return MERR_FILE_READ;
    const int count = u16(cb);
    // The + 1 makes the request at least one byte when the directory has no entries.
    auto* e = static_cast<uint8_t*>(MMemAlloc(nullptr, size_t(count) * 12 + 1));
    if (!e) return MERR_NO_MEMORY;
    MResult r = MOK;
    int64_t width = 0, height = 0, samples = 1;
    int bitsEntry = -1;
    if (!mdio::readExact(s, e, int64_t(count) * 12)) r = MERR_FILE_READ;
    // TIFF 6.0 section 2: entries are {tag, type, count, value or offset}; a SHORT value sits
    // in the first two bytes of the value field.
    auto value = [&](const uint8_t* p) -> uint32_t { return u16(p + 2) == 3 ? u16(p + 8) : u32(p + 8); };
    // Only the first IFD is read. A repeated tag overwrites earlier values. For bits, only the
    // entry's index is kept, because its values may lie outside the entry.
    for (int i = 0; r == MOK && i < count; ++i) {
        const uint8_t* p = e + 12 * i;
        switch (u16(p)) {
            case 256: width = value(p); break;
            case 257: height = value(p); break;
            case 277: samples = value(p); break;
            case 258: bitsEntry = i; break;
            default: break;
        }
    }
    // When no BitsPerSample entry exists, or bits is null, 1 is reported.
    int64_t bpp = 1;
    if (r == MOK && bits && bitsEntry >= 0) {
        const uint8_t* p = e + 12 * bitsEntry;
        int64_t n = u32(p + 4);
        int type = u16(p + 2);
        // An entry with fewer values than SamplesPerPixel is refused.
        if (n < samples) {
            r = MERR_UNSUPPORTED;
        } else if (n == 1) {
            bpp = value(p);
        } else if (type == 3 || type == 4) {
            uint8_t v[2];
            if (MStreamSeek(s, MSTREAM_SEEK_BEGIN, int64_t(u32(p + 8))) != 0) r = MERR_FILE_SEEK;
            else if (!mdio::readExact(s, v, 2)) r = MERR_FILE_READ;
            else bpp = u16(v);
        }
    }
    // The entry buffer is freed before every return that follows its allocation.
    MMemFree(nullptr, e);
    if (r != MOK) return r;
    // A missing or zero ImageWidth or ImageLength makes the file unsupported.
    if (width == 0 || height == 0) return MERR_UNSUPPORTED;
    if (w) *w = width;
    if (h) *h = height;
    if (bits) *bits = bpp;
    return MOK;
}

// Returns 1 with the stream at the EXIF thumbnail JPEG, 0 when none is found, or MERR_FILE_SEEK if
// the first seek fails. It walks APPn segments to APP1, checks the Exif header, skips IFD0 and
// follows the link to IFD1.
MResult GotoThumbnailPos(MSTREAM s) {
    if (!s) return 0;
    if (MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0) != 0) return MERR_FILE_SEEK;
    uint8_t b[8];
    if (!mdio::readExact(s, b, 4) || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF) return 0;
    uint8_t marker = b[3];
    while (marker != 0xE1) {
        // Only APP0 to APP15 segments may come before APP1; any other marker ends the search with
        // 0.
        if (marker < 0xE0 || marker > 0xEF) return 0;
        uint16_t len;
        if (!readBE16(s, &len) || len < 2) return 0;
        if (MStreamSeek(s, MSTREAM_SEEK_CUR, int64_t(len) - 2) != 0) return 0;
        uint8_t m;
        // The next marker must follow the segment directly; 0xFF fill bytes before its code are
        // skipped.
        if (!mdio::readByte(s, &m) || m != 0xFF) return 0;
        do {
            if (!mdio::readByte(s, &m)) return 0;
        } while (m == 0xFF);
        marker = m;
    }
    uint16_t appLen;
    if (!readBE16(s, &appLen)) return 0;
    if (!mdio::readExact(s, b, 6) || std::memcmp(b, "Exif\0\0", 6) != 0) return 0;
    // base is the start of the TIFF header, and every EXIF offset below is relative to it.
    const int64_t base = MStreamTell(s);
    if (!mdio::readExact(s, b, 8)) return 0;
    // "II" means little-endian; anything else is read as big-endian.
    const bool little = le16(b) == 0x4949;
    auto u16 = [little](const uint8_t* p) { return little ? le16(p) : be16(p); };
    auto u32 = [little](const uint8_t* p) { return little ? le32(p) : be32(p); };
    uint32_t ifd0 = u32(b + 4);
    // The stream is already 8 bytes past base, so a relative seek of ifd0 - 8 lands on IFD0. For
    // example, ifd0 = 8 needs no seek.
    if (ifd0 != 8 && MStreamSeek(s, MSTREAM_SEEK_CUR, int64_t(ifd0) - 8) != 0) return 0;
    if (!mdio::readExact(s, b, 2)) return 0;
    // Skips IFD0's 12-byte entries to reach its next-IFD offset.
    if (MStreamSeek(s, MSTREAM_SEEK_CUR, int64_t(u16(b)) * 12) != 0) return 0;
    if (!mdio::readExact(s, b, 4)) return 0;
    uint32_t ifd1 = u32(b);
    // IFD1 must start inside the APP1 segment. appLen counts from the length field, which sits 8
    // bytes before base (2 length bytes plus 6 Exif bytes).
    if (ifd1 == 0 || int64_t(ifd1) + 8 >= appLen) return 0;
    if (MStreamSeek(s, MSTREAM_SEEK_BEGIN, base + ifd1) != 0) return 0;
    if (!mdio::readExact(s, b, 2)) return 0;
    const int n = u16(b);
    int64_t thumb = 0;
    bool found = false;
    // Tag 513 gives the thumbnail offset, and tag 514 with a zero length cancels it. Order
    // matters: a zero 514 that comes before 513 is overridden.
    for (int i = 0; i < n; ++i) {
        uint8_t e[12];
        if (!mdio::readExact(s, e, 12)) return 0;
        int tag = u16(e);
        uint32_t v = u32(e + 8);
        if (tag == 513) {
            thumb = base + v;
            found = true;
        } else if (tag == 514 && v == 0) {
            found = false;
        }
    }
    if (!found) return 0;
    return MStreamSeek(s, MSTREAM_SEEK_BEGIN, thumb) == 0 ? 1 : 0;
}

// Walks the GIF block structure from the current position and sets *pbAnimated to 1 once a second
// image descriptor appears.
static MResult gifWalk(MSTREAM s, MInt64* pbAnimated) {
    uint8_t b[6];
    if (!mdio::readExact(s, b, 6)) return MERR_FILE_READ;
    if (std::memcmp(b, "GIF", 3) != 0) return MERR_REGISTRATION;
    if (!mdio::readExact(s, b, 4)) return MERR_INVALID_PARAM;
    if (!mdio::readExact(s, b, 3)) return MERR_FILE_READ;
    if (b[0] & 0x80) {
        // A global colour table takes 3 * 2^(n+1) bytes. For example, n = 7 skips 768 bytes.
        if (MStreamSeek(s, MSTREAM_SEEK_CUR, int64_t(3) << ((b[0] & 7) + 1)) != 0) return MERR_REGISTRATION;
    }
    *pbAnimated = 0;
    // Skips data sub-blocks: each length byte is followed by that many bytes, and a zero length
    // ends the chain.
    auto skipBlocks = [s]() -> MResult {
        for (;;) {
            uint8_t n;
            if (!mdio::readByte(s, &n)) return MERR_FILE_READ;
            if (n == 0) return MOK;
            if (MStreamSeek(s, MSTREAM_SEEK_CUR, n) != 0) return MERR_REGISTRATION;
        }
    };
    // *pbAnimated was set to 0 only after the header was read, so header errors leave it
    // unchanged.
    int images = 0;
    for (;;) {
        uint8_t id;
        // End of stream ends the walk with MOK and keeps the result found so far.
        if (!mdio::readByte(s, &id)) return MOK;
        if (id == 0x21) {
            uint8_t lab[2];
            if (!mdio::readExact(s, lab, 2)) return MERR_FILE_READ;
            // Skips the extension's first block. A zero size there already acts as the terminator,
            // so the sub-block skip runs only for a non-zero size.
            if (MStreamSeek(s, MSTREAM_SEEK_CUR, lab[1]) != 0) return MERR_REGISTRATION;
            if (lab[1] != 0) {
                MResult r = skipBlocks();
                if (r != MOK) return r;
            }
        } else if (id == 0x2C) {
            // The second descriptor settles the answer, so the rest of the file is not read.
            if (++images == 2) {
                *pbAnimated = 1;
                return MOK;
            }
            uint8_t d[9];
            if (!mdio::readExact(s, d, 9)) return MERR_FILE_READ;
            if ((d[8] & 0x80) && MStreamSeek(s, MSTREAM_SEEK_CUR, int64_t(3) << ((d[8] & 7) + 1)) != 0)
                return MERR_REGISTRATION;
            uint8_t code;
            // The LZW minimum code size byte comes before the image data sub-blocks.
            if (!mdio::readByte(s, &code)) return MERR_FILE_READ;
            MResult r = skipBlocks();
            if (r != MOK) return r;
        } else {
            return MOK;  // the trailer, or a byte that starts no block
        }
    }
}

// Walks from offset 0 and restores the caller's position whatever the result.
MResult SGetGifFileAttr(MSTREAM s, MInt64* pbAnimated) {
    if (!s || !pbAnimated) return MERR_INVALID_PARAM;
    int64_t pos = MStreamTell(s);
    if (pos != 0 && MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0) != 0) return MERR_FILE_SEEK;
    MResult r = gifWalk(s, pbAnimated);
    MStreamSeek(s, MSTREAM_SEEK_BEGIN, pos);
    return r;
}

// Shared by the public info calls. It sniffs the format from offset 0, then positions the stream
// at the start or at the EXIF thumbnail and runs the matching header reader. The caller's position
// is restored on every path after it is read. pType and plDetail are cleared first; size and bits
// are written only on success.
static MResult getImgInfo(MSTREAM s, bool thumb, ImgFormat* pType, MdImgSize* pSize, MInt64* plDetail,
                          MInt64* plBits) {
    if (!s) return MERR_INVALID_PARAM;
    if (pType) *pType = 0;
    if (plDetail) *plDetail = 0;
    const int64_t pos = MStreamTell(s);
    ImgFormat type = 0;
    MResult r = MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0) == 0 ? _GetImgFormat(s, &type) : MERR_FILE_SEEK;
    if (r == MOK) {
        if (pType) *pType = type;
        if (pSize || plDetail || plBits) {
            int64_t w = 0, h = 0, bits = 0, detail = 0;
            if (thumb) {
                MResult t = GotoThumbnailPos(s);
                // 1 becomes MOK, 0 (no thumbnail) becomes MERR_INVALID_PARAM, and errors pass
                // through. Because GotoThumbnailPos needs a JPEG start, only JPEG files yield
                // thumbnail info.
                r = t == 1 ? MOK : t == 0 ? MERR_INVALID_PARAM : t;
            } else if (MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0) != 0) {
                r = MERR_FILE_SEEK;
            }
            if (r == MOK) {
                switch (type) {
                    case MD_IMG_BMP: r = _GetInfoFromBmpStream(s, &w, &h, &bits); break;
                    case MD_IMG_JPEG: r = _GetInfoFromJpegStream(s, &w, &h, &bits, &detail); break;
                    case MD_IMG_GIF: r = _GetInfoFromGifStream(s, &w, &h, &bits); break;
                    case MD_IMG_PNG: r = _GetInfoFromPngStream(s, &w, &h, &bits); break;
                    case MD_IMG_WBMP: r = _GetInfoFromWbmpStream(s, &w, &h, &bits); break;
                    case MD_IMG_TIFF: r = _GetInfoFromTifStream(s, &w, &h, &bits); break;
                    case MD_IMG_ICO: r = _GetInfoFromIcoStream(s, &w, &h, &bits); break;
                    // SVG has no header reader here, so MOK is returned with the outputs
                    // untouched, and infoFromCodec may fill them.
                    case MD_IMG_SVG: r = MOK; break;
                    default: r = MERR_UNSUPPORTED; break;
                }
            }
            if (r == MOK && type != MD_IMG_SVG) {
                if (pSize) pSize->lWidth = w, pSize->lHeight = h;
                if (plBits) *plBits = bits;
                if (plDetail) *plDetail = detail;
            }
        }
    }
    MStreamSeek(s, MSTREAM_SEEK_BEGIN, pos);
    return r;
}

MResult MdUtilsGetImgInfoEx(MSTREAM s, ImgFormat* t, MdImgSize* sz, MInt64* d, MInt64* b) {
    return getImgInfo(s, false, t, sz, d, b);
}

MResult MdUtilsGetThumbImgInfoEx(MSTREAM s, ImgFormat* t, MdImgSize* sz, MInt64* d, MInt64* b) {
    return getImgInfo(s, true, t, sz, d, b);
}

MResult MdUtilsGetImgInfo(MSTREAM s, ImgFormat* t, MdImgSize* sz, MInt64* b) {
    return getImgInfo(s, false, t, sz, nullptr, b);
}

// Asks the registered decoder components (the codec framework) about the stream.
static MResult infoFromCodec(AMCMHandle cm, MSTREAM s, const MChar* name, ImgFormat* type, MdImgSize* size,
                             MInt64* detail, MInt64* bits) {
    // type is both input and output. An SVG input goes to the SVG decoder; any other value is
    // cleared and a decoder is chosen from the stream and name.
    const bool svg = *type == MD_IMG_SVG;
    if (!svg) *type = 0;
    if (detail) *detail = 0;
    const int64_t pos = MStreamTell(s);
    MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0);
    MHandle codec = nullptr;
    MResult r = MERR_NO_CODEC;
    // Without the framework the weak references are null and r stays MERR_NO_CODEC.
    if (svg && MCodec_CreateDecoderEx) {
        r = MCodec_CreateDecoderEx(cm, s, MD_IMG_SVG, nullptr, nullptr, 0, &codec);
    } else if (!svg && MCodec_CreateDecoderExWithFileName) {
        r = MCodec_CreateDecoderExWithFileName(cm, s, name, 0, nullptr, nullptr, 0, &codec);
    }
    if (r == MOK && codec) {
        if (!svg) *type = MD_IMG_BY_CODEC;
        int64_t wh[2] = {0, 0};
        // Property 2 is read as two 64-bit values, width then height. If the read fails, size is
        // left as it was.
        if (MCodec_GetProp && MCodec_GetProp(codec, 2, wh, sizeof wh) == MOK && size)
            size->lWidth = wh[0], size->lHeight = wh[1];
        if (detail) *detail = MD_DETAIL_CODEC;
        uint64_t old = 0;
        // The value read is converted with MdUtilsFormatOldColorID, and only its bits output is
        // used.
        if (MCodec_GetProp && MCodec_GetProp(codec, 0x1008, &old, sizeof old) == MOK && bits) {
            uint64_t b = 0;
            MdUtilsFormatOldColorID(old, nullptr, nullptr, &b, nullptr);
            *bits = int64_t(b);
        }
    }
    MStreamSeek(s, MSTREAM_SEEK_BEGIN, pos);
    if (codec && MCodec_Destroy) MCodec_Destroy(codec);
    return r;
}

// Runs the header readers first, then applies the WBMP name check and the GIF animation detail,
// and falls back to the codec framework for unknown formats or SVG.
MResult MImgGetFileInfoWithFileName(AMCMHandle cm, MSTREAM s, const MChar* name, ImgFormat* pType,
                                    MdImgSize* pSize, MInt64* plDetail, MInt64* plBits) {
    ImgFormat type = 0;
    MResult r = MdUtilsGetImgInfoEx(s, &type, pSize, plDetail, plBits);
    if (type == MD_IMG_WBMP && name) {
        // Two zero bytes start many files; only the name tells a WBMP apart.
        const char* dot = std::strrchr(name, '.');
        // A name with no dot keeps the WBMP result; an extension other than ".WBMP" under MSCsICmp
        // clears it.
        if (dot && MSCsICmp(dot, ".WBMP") != 0) {
            type = 0;
            r = MERR_UNSUPPORTED;
        }
    }
    // An error from the GIF walk is returned at once, and *pType is not written.
    if (type == MD_IMG_GIF && r == MOK && plDetail) {
        MInt64 animated = 0;
        MResult g = SGetGifFileAttr(s, &animated);
        if (g != MOK) return g;
        *plDetail = animated ? MD_DETAIL_GIF_ANIMATED : MD_DETAIL_GIF_STILL;
    }
    // A recognised format whose header reader failed is not retried through the codec, because its
    // type is non-zero.
    if (cm && s && ((type == 0 && r != MOK) || (type == MD_IMG_SVG && r == MOK)))
        r = infoFromCodec(cm, s, name, &type, pSize, plDetail, plBits);
    if (pType) *pType = type;
    return r;
}

// With no name, the WBMP result is never cleared.
MResult MImgGetFileInfo(AMCMHandle cm, MSTREAM s, ImgFormat* pType, MdImgSize* pSize, MInt64* plDetail,
                        MInt64* plBits) {
    return MImgGetFileInfoWithFileName(cm, s, nullptr, pType, pSize, plDetail, plBits);
}

}  // extern "C"
