// Resume points of a frame whose scans are read together a row of MCUs at a time (progressive, or
// sequential in several scans). Without them, a region near the bottom of a large file costs the
// entropy decoding of every scan from its start down to the region.
//
// Blob (host order, little-endian):
//   header, 64 bytes: magic, blob size, width, height, scan count S, MCU rows between points K,
//     point count P, frame MCU rows, first scan's start (bits, 64), checksum (64), 16 bytes zero
//   S x 64-bit: each scan's start in bits, from the first scan's start
//   P x S points (JpgResumePoint): point p holds where each scan stood before MCU row (p + 1) x K
// The checksum covers the whole blob with its own field zero. A blob is taken only when it is
// whole, of this frame and of these scans, and every point lies inside the data in order.
#include <cstring>

#include "jpg_internal.h"

#include <algorithm>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the resume blob is kept in host order");

namespace {

constexpr uint32_t kResumeMagic = 0x18100C52u;
constexpr uint32_t kHeaderBytes = 64;
constexpr uint32_t kMinEvery = 8;               // MCU rows between points, at least
constexpr int64_t kDefaultBudget = int64_t(4) << 20;
constexpr int64_t kFileShare = 64;              // the points take at most this share of the file
constexpr uint32_t kLargestEobRun = 0x7FFF;     // 2^14 + 2^14 - 1 (T.81 G.1.2.2)
constexpr int32_t kLargestDc = int32_t(1) << 24;

// Where one scan's reader stood at a point.
struct JpgResumePoint {
    uint64_t bit;     // absolute bit position of its next bit
    uint32_t eobrun;
    uint16_t rstLeft;
    uint8_t rstNext;
    uint8_t over;     // 1: the scan gives nothing from here on (its data ended or broke off)
    int32_t dc[4];    // DC predictors of its components
};
static_assert(sizeof(JpgResumePoint) == 32, "points are laid out without padding");

struct Header {
    uint32_t magic, size, width, height, scans, every, points, rows;
    uint64_t firstStart, checksum;
    uint64_t zero[2];
};
static_assert(sizeof(Header) == kHeaderBytes, "the header is 64 bytes");

uint64_t checksum(const uint8_t* p, uint32_t size) {
    // Eight bytes at a time; the checksum field counts as zero.
    uint64_t h = 0x243F6A8885A308D3ull ^ size;
    for (uint32_t at = 0; at + 8 <= size; at += 8) {
        uint64_t w;
        std::memcpy(&w, p + at, 8);
        if (at == offsetof(Header, checksum)) {
            w = 0;
        }
        h = (h ^ w) * 0x9FB21C651E98DF25ull;
        h ^= h >> 29;
    }
    return h;
}

JpgResumePoint* pointsOf(const JpgResume* r) {
    return reinterpret_cast<JpgResumePoint*>(r->blob + kHeaderBytes + 8 * size_t(r->scans));
}

// MCUs of a scan in one frame MCU row.
int64_t scanRowMcus(const JpgDecoder* d, const JpgScan* s) {
    return s->mcusPerRow * (s->ncomp == 1 ? d->comp[s->frameComp[0]].v : 1);
}

bool rowBuffered(const JpgDecoder* d) {
    return (d->scanMode == 1 || d->scanMode == 2) && d->rowBuf && d->scans;
}

uint64_t blobBytes(uint32_t scans, uint64_t points) {
    return kHeaderBytes + 8 * uint64_t(scans) + points * scans * sizeof(JpgResumePoint);
}

JpgResume* ensureRecord(JpgDecoder* d) {
    if (!d->resume) {
        d->resume = static_cast<JpgResume*>(JpgDecAlloc(d, sizeof(JpgResume)));
        if (d->resume) {
            std::memset(d->resume, 0, sizeof(JpgResume));
        }
    }
    return d->resume;
}

void stopRecording(JpgDecoder* d) {
    if (d->resume && !d->resume->complete) {
        d->resume->recording = false;
    }
}

} // namespace

void JpgDecFreeResume(JpgDecoder* d) {
    if (d->resume) {
        JpgDecFree(d, d->resume->blob);
        JpgDecFree(d, d->resume);
        d->resume = nullptr;
    }
}

void JpgDecResumeBegin(JpgDecoder* d, int64_t budget) {
    if (!rowBuffered(d) || (d->resume && d->resume->complete)) {
        return;
    }
    if (d->resume) {
        JpgDecFreeResume(d);
    }
    if (d->scanCount <= 0 || d->frameMcuRows <= 0 || d->frameMcuRows > int64_t(UINT32_MAX)) {
        return;
    }
    const int64_t limit = std::min(budget > 0 ? budget : kDefaultBudget, d->dataBytes / kFileShare);
    const auto scans = uint32_t(d->scanCount);
    const uint64_t fixed = blobBytes(scans, 0);
    if (limit <= 0 || fixed > uint64_t(limit)) {
        return;
    }
    // The closest points the budget allows, never closer than kMinEvery rows.
    const uint64_t perPoint = uint64_t(scans) * sizeof(JpgResumePoint);
    const uint64_t affordable = (uint64_t(limit) - fixed) / perPoint;
    const auto below = uint64_t(d->frameMcuRows - 1); // rows a point can stand before
    uint64_t every = kMinEvery;
    if (affordable == 0) {
        every = below + 1; // no point at all: regions still read from the top
    } else {
        every = std::max<uint64_t>(every, (below + affordable - 1) / affordable);
    }
    every = std::min<uint64_t>(every, uint64_t(UINT32_MAX));
    const uint64_t points = below / every;
    const uint64_t size = blobBytes(scans, points);
    if (size > uint64_t(limit) || size > uint64_t(kJpgMaxIndexBytes)) {
        return;
    }
    JpgResume* r = ensureRecord(d);
    if (!r) {
        return;
    }
    r->blob = static_cast<uint8_t*>(JpgDecAlloc(d, size_t(size)));
    if (!r->blob) {
        JpgDecFreeResume(d);
        return;
    }
    std::memset(r->blob, 0, size_t(size));
    r->size = uint32_t(size);
    r->every = uint32_t(every);
    r->points = uint32_t(points);
    r->scans = scans;
    r->recording = true;
    Header h{};
    h.magic = kResumeMagic;
    h.size = r->size;
    h.width = uint32_t(d->width);
    h.height = uint32_t(d->height);
    h.scans = scans;
    h.every = r->every;
    h.points = r->points;
    h.rows = uint32_t(d->frameMcuRows);
    h.firstStart = uint64_t(d->scans->br.scanStart);
    std::memcpy(r->blob, &h, sizeof(h));
    auto* starts = reinterpret_cast<uint64_t*>(r->blob + kHeaderBytes);
    int i = 0;
    for (const JpgScan* s = d->scans; s && i < d->scanCount; s = s->next, ++i) {
        starts[i] = uint64_t(s->br.scanStart - d->scans->br.scanStart);
    }
    if (i != d->scanCount) {
        JpgDecFreeResume(d);
    }
}

void JpgDecResumeRecord(JpgDecoder* d) {
    JpgResume* r = d->resume;
    if (!r || !r->recording) {
        return;
    }
    const int64_t row = d->mcuRow;
    if (row >= d->frameMcuRows) {
        if (r->recorded == r->points) {
            r->complete = true;
            r->recording = false;
            Header h;
            std::memcpy(&h, r->blob, sizeof(h));
            h.checksum = checksum(r->blob, r->size);
            std::memcpy(r->blob, &h, sizeof(h));
        }
        return;
    }
    if (row == 0 || row % r->every != 0) {
        return;
    }
    const int64_t p = row / r->every - 1;
    if (p < int64_t(r->recorded)) {
        return; // read again after a rewind: already recorded
    }
    if (p != int64_t(r->recorded) || p >= int64_t(r->points)) {
        stopRecording(d); // rows were passed without their points
        return;
    }
    JpgResumePoint* at = pointsOf(r) + size_t(p) * r->scans;
    for (JpgScan* s = d->scans; s; s = s->next, ++at) {
        const int64_t pos = s->row * s->mcusPerRow + s->col;
        // A scan passed over at this scale has not read its rows: its place is not known.
        if (JpgDecScanUnneeded(d, s) || pos != row * scanRowMcus(d, s)) {
            stopRecording(d);
            return;
        }
        JpgResumePoint point{};
        if (pos >= s->limit || JpgDecDeadMCUs(&s->br) == INT64_MAX) {
            point.over = 1;
        } else if (s->br.starved) {
            // Stopped by damage until a restart marker: that state is not kept.
            stopRecording(d);
            return;
        } else {
            const int64_t bit = JpgBrBitPosition(&s->br);
            if (bit < s->br.scanStart) {
                stopRecording(d);
                return;
            }
            point.bit = uint64_t(bit);
            point.eobrun = s->br.eobrun;
            point.rstLeft = uint16_t(s->br.rstLeft);
            point.rstNext = uint8_t(s->br.rstNext);
            for (int i = 0; i < s->ncomp; ++i) {
                point.dc[i] = s->comp[i]->dcPred;
            }
        }
        std::memcpy(at, &point, sizeof(point));
    }
    r->recorded++;
}

int64_t JpgDecResumeBuild(JpgDecoder* d) {
    if (!rowBuffered(d)) {
        return JPG_ERR_UNSUPPORTED;
    }
    if (d->resume && d->resume->complete) {
        return 0;
    }
    JpgDecResumeBegin(d, d->resumeBudget);
    if (!d->resume || !d->resume->recording) {
        return JPG_ERR_UNSUPPORTED;
    }
    int64_t err = 0;
    JpgDecRewindScans(d, &err);
    if (err != 0) {
        return err;
    }
    for (; d->mcuRow < d->frameMcuRows; d->mcuRow++) {
        JpgDecResumeRecord(d);
        if (!d->resume->recording) {
            return JPG_ERR_DATA;
        }
        if (JpgDecPScanRow(d)) {
            std::memset(d->rowBuf, 0, d->rowBufCount * sizeof(int16_t));
        }
        if (d->progress &&
            d->progress(int32_t((d->mcuRow + 1) * 100 / d->frameMcuRows), d->progressUser) != 0) {
            stopRecording(d);
            return JPG_ERR_CANCELLED;
        }
    }
    JpgDecResumeRecord(d);
    return d->resume->complete ? 0 : JPG_ERR_DATA;
}

int64_t JpgDecResumeGet(JpgDecoder* d, int64_t* size, void** blob) {
    if (!d->resume || !d->resume->complete) {
        return JPG_ERR_NO_INDEX;
    }
    *size = d->resume->size;
    *blob = d->resume->blob;
    return 0;
}

int64_t JpgDecResumeSet(JpgDecoder* d, uint64_t size, const void* blob) {
    if (!rowBuffered(d)) {
        return JPG_ERR_UNSUPPORTED;
    }
    auto* in = static_cast<const uint8_t*>(blob);
    Header h;
    if (size < kHeaderBytes || size > uint64_t(kJpgMaxIndexBytes)) {
        return JPG_ERR_UNSUPPORTED;
    }
    std::memcpy(&h, in, sizeof(h));
    if (h.magic != kResumeMagic || h.size != size || h.scans != uint32_t(d->scanCount) ||
        h.width != uint32_t(d->width) || h.height != uint32_t(d->height) ||
        int64_t(h.rows) != d->frameMcuRows || h.every < kMinEvery || h.zero[0] != 0 || h.zero[1] != 0 ||
        h.firstStart > uint64_t(INT64_MAX / 4) ||
        uint64_t(h.points) != uint64_t(d->frameMcuRows - 1) / h.every || blobBytes(h.scans, h.points) != size ||
        checksum(in, uint32_t(size)) != h.checksum) {
        return JPG_ERR_UNSUPPORTED;
    }
    // The same scans, in the same places relative to the first (the header segments before them
    // may have changed length).
    const int64_t correction = d->scans->br.scanStart - int64_t(h.firstStart);
    const uint8_t* starts = in + kHeaderBytes;
    int i = 0;
    for (const JpgScan* s = d->scans; s; s = s->next, ++i) {
        uint64_t rel;
        std::memcpy(&rel, starts + 8 * size_t(i), 8);
        if (rel != uint64_t(s->br.scanStart - d->scans->br.scanStart)) {
            return JPG_ERR_UNSUPPORTED;
        }
    }
    // Every point inside its scan's data, never behind the point above it, with states the
    // decoder itself could have reached.
    const int64_t end = d->dataBytes * 8;
    const uint8_t* points = starts + 8 * size_t(h.scans);
    for (uint32_t p = 0; p < h.points; ++p) {
        i = 0;
        for (const JpgScan* s = d->scans; s; s = s->next, ++i) {
            JpgResumePoint point;
            std::memcpy(&point, points + (size_t(p) * h.scans + size_t(i)) * sizeof(point), sizeof(point));
            if (point.over > 1) {
                return JPG_ERR_UNSUPPORTED;
            }
            if (point.over) {
                continue;
            }
            const int64_t bit = int64_t(point.bit) + correction;
            bool ordered = true;
            if (p > 0) {
                JpgResumePoint above;
                std::memcpy(&above, points + (size_t(p - 1) * h.scans + size_t(i)) * sizeof(above), sizeof(above));
                ordered = !above.over && above.bit <= point.bit;
            }
            bool dcOk = true;
            for (int c = 0; c < 4; ++c) {
                dcOk = dcOk && point.dc[c] > -kLargestDc && point.dc[c] < kLargestDc && (c < s->ncomp || point.dc[c] == 0);
            }
            if (point.bit > uint64_t(INT64_MAX / 2) || bit < s->br.scanStart || bit > end || !ordered || !dcOk ||
                point.eobrun > kLargestEobRun || point.rstNext > 7 || int(point.rstLeft) > s->br.rstInterval ||
                (s->br.rstInterval == 0 && (point.rstLeft != 0 || point.rstNext != 0))) {
                return JPG_ERR_UNSUPPORTED;
            }
        }
    }
    JpgDecFreeResume(d);
    JpgResume* r = ensureRecord(d);
    if (!r) {
        return JPG_ERR_MEMORY;
    }
    r->blob = static_cast<uint8_t*>(JpgDecAlloc(d, size_t(size)));
    if (!r->blob) {
        JpgDecFreeResume(d);
        return JPG_ERR_MEMORY;
    }
    std::memcpy(r->blob, in, size_t(size));
    r->size = uint32_t(size);
    r->every = h.every;
    r->points = h.points;
    r->scans = h.scans;
    r->recorded = h.points;
    r->complete = true;
    r->correction = correction;
    return 0;
}

int64_t JpgDecResumeSeek(JpgDecoder* d, int64_t row) {
    const JpgResume* r = d->resume;
    if (!r || !r->complete || !rowBuffered(d) || row < int64_t(r->every)) {
        return 0;
    }
    const int64_t p = std::min<int64_t>(row / r->every, r->points) - 1;
    if (p < 0) {
        return 0;
    }
    const int64_t at = (p + 1) * int64_t(r->every);
    // From where the scans stand, when they stand between the point and the row.
    if (d->mcuRow >= at && d->mcuRow <= row) {
        return 0;
    }
    const JpgResumePoint* point = pointsOf(r) + size_t(p) * r->scans;
    int64_t err = 0;
    for (JpgScan* s = d->scans; s; s = s->next, ++point) {
        JpgResumePoint here;
        std::memcpy(&here, point, sizeof(here));
        const int64_t pos = at * scanRowMcus(d, s);
        const int64_t whole = s->mcusPerRow * s->mcuRows;
        s->row = pos / s->mcusPerRow;
        s->col = pos % s->mcusPerRow;
        s->limit = here.over ? std::min(pos, whole) : whole;
        for (int i = 0; i < s->ncomp; ++i) {
            s->comp[i]->dcPred = here.dc[i];
        }
        if (here.over) {
            continue;
        }
        const int64_t e = JpgHufReset(&s->br, int64_t(here.bit) + r->correction);
        if (e != 0) {
            err = e;
            continue;
        }
        s->br.eobrun = here.eobrun;
        s->br.rstLeft = here.rstLeft;
        s->br.rstNext = here.rstNext;
    }
    if (err != 0) {
        // Scans left part placed would read wrong blocks: the next read starts from the top.
        d->mcuRow = d->frameMcuRows;
        return err;
    }
    std::memset(d->rowBuf, 0, d->rowBufCount * sizeof(int16_t));
    d->mcuRow = at;
    d->mcuCol = 0;
    d->indexPlaced = true;
    return 0;
}
