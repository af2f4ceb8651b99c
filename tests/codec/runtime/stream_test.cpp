// Memory streams against a reference model, file streams, the 64-bit forms, the copy and the
// file utilities.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../../../codec/runtime/StreamRecord.h"
#include "MFileReplace.h"
#include "MRuntime.h"

namespace fs = std::filesystem;

namespace {

// A private folder per test, removed afterwards.
class TempDir {
public:
    // mkdtemp replaces the six X characters inside the buffer itself and creates the folder, so
    // the pattern is passed as a writable buffer and the name it returns is that same rewritten
    // buffer.
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "kpv-stream-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // remove_all takes the folder with every file the test left in it, so no test cleans up its
    // own files.
    ~TempDir() { fs::remove_all(path_); }
    // An empty name gives the folder's own path, which the directory counts further down rely on.
    std::string file(const std::string& name) const { return (fs::path(path_) / name).string(); }

private:
    std::string path_;
};

void writeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    // The unnamed ofstream closes at the end of the statement, so the bytes are on disk before any
    // later line reads the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<unsigned char> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened yields an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Deterministic bytes: the same size and seed always give the same contents, so the stream and the
// model can be fed identical data. Only the low byte of each generator output is kept.
std::vector<unsigned char> pattern(size_t n, unsigned seed)
{
    std::vector<unsigned char> v(n);
    std::mt19937 rng(seed);
    for (auto& b : v)
        b = static_cast<unsigned char>(rng());
    return v;
}

// UTF-8 to UTF-16: the temporary folder's path may hold any character.
std::u16string u16(const std::string& utf8)
{
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the sequence length: below 0x80 one byte, below 0xE0 two, below 0xF0
        // three, otherwise four.
        const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four. For "é", C3 A9: 0xC3 & 0x1F = 0x03, then 0x03 << 6 | 0x29 = 0xE9.
        char32_t c = n == 1 ? lead : lead & (0x3F >> (n - 1));
        // The bound on the string's size keeps a truncated sequence at the end from reading past
        // the string.
        for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k)
            c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        // Above the 16-bit range a surrogate pair is written. For U+1F600: 0x1F600 - 0x10000 =
        // 0xF600, whose high ten bits 0x3D give 0xD83D and low ten bits 0x200 give 0xDE00.
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

// The reference: every byte ever written (the backing store), the valid length and the position.
// Bytes past a lowered length stay in the backing store and reappear if a later write passes
// them, exactly as in the stream's chunks or the caller's buffer.
struct Model {
    std::vector<unsigned char> backing;
    int64_t length = 0;
    int64_t pos = 0;
    // INT64_MAX stands for a growable stream, so write sizes are never cut.
    int64_t capacity = INT64_MAX; // a fixed stream's buffer size
};

// Runs a seeded random mix of writes, reads, seeks and size changes on the stream and the model
// together, and checks position and length in both the 32-bit and 64-bit forms after every step.
void runModel(MSTREAM s, Model& m, uint32_t seed, int steps)
{
    std::mt19937 rng(seed);
    // Returns a value from 0 to hi inclusive.
    auto pick = [&](int64_t hi) { return static_cast<int64_t>(rng() % static_cast<uint64_t>(hi + 1)); };
    for (int step = 0; step < steps; ++step) {
        // Ops 0 to 2 write, 3 to 5 read, 6 to 8 seek, and 9 sets the size.
        const int op = rng() % 10;
        // One size in four reaches up to 40000 bytes, so transfers cross chunk boundaries; the
        // rest stay small.
        const int64_t n = rng() % 4 == 0 ? pick(40000) : pick(300);
        if (op < 3) {
            std::vector<unsigned char> data = pattern(static_cast<size_t>(n), rng());
            // A fixed buffer takes only the room left from the position; for a growable stream the
            // whole count is expected.
            int64_t expect = std::min(n, m.capacity - m.pos);
            ASSERT_EQ(MStreamWrite(s, data.data(), n), expect) << "step " << step;
            // After a size cut the position can lie past the length, and a write there makes the
            // old backing bytes in the gap valid again.
            if (m.backing.size() < static_cast<size_t>(m.pos + expect))
                m.backing.resize(static_cast<size_t>(m.pos + expect));
            std::copy_n(data.begin(), expect, m.backing.begin() + m.pos);
            m.pos += expect;
            // Only a write that stored something can raise the length.
            if (expect > 0)
                m.length = std::max(m.length, m.pos);
        } else if (op < 6) {
            // One extra byte keeps data() a usable pointer when n is 0.
            std::vector<unsigned char> got(static_cast<size_t>(n) + 1);
            // When the position lies past a lowered length, the read is expected to return 0.
            int64_t expect = std::max<int64_t>(0, std::min(n, m.length - m.pos));
            ASSERT_EQ(MStreamRead(s, got.data(), n), expect) << "step " << step;
            for (int64_t i = 0; i < expect; ++i)
                ASSERT_EQ(got[i], m.backing[m.pos + i]) << "step " << step << " byte " << i;
            m.pos += expect;
        } else if (op < 9) {
            // Origin 0 counts from the start, 1 from the end and 2 from the position, as the base
            // below shows.
            const MWord origin = rng() % 3;
            // Offsets span from the length plus 20000 before the start to the same distance past
            // the end, so the seek must clamp into [0, length] and still report MOK.
            const int64_t offset = pick(2 * m.length + 40000) - m.length - 20000;
            ASSERT_EQ(MStreamSeek(s, origin, offset), MOK);
            int64_t base = origin == 0 ? 0 : origin == 1 ? m.length : m.pos;
            m.pos = std::clamp<int64_t>(base + offset, 0, m.length);
        } else {
            // Sizes range from -50 to the length plus 50.
            const int64_t size = pick(m.length + 100) - 50;
            // Setting the size only shrinks. With length 100, size -20 gives 0, 60 gives 60 and
            // 130 leaves 100.
            int64_t expect = size < m.length ? std::max<int64_t>(size, 0) : m.length;
            ASSERT_EQ(MStreamSetSize(s, size), expect);
            m.length = expect;
        }
        ASSERT_EQ(MStreamTell(s), m.pos) << "step " << step;
        ASSERT_EQ(MStreamGetSize(s), m.length) << "step " << step;
        ASSERT_EQ(MStreamTell64(s), m.pos);
        ASSERT_EQ(MStreamGetSize64(s), m.length);
    }
}

TEST(MemoryStream, GrowableMatchesTheReferenceAcrossChunks)
{
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        // Odd seeds start with a 100-byte first chunk and even seeds with a default one.
        const int64_t first = seed % 2 ? 100 : 0;
        MSTREAM s = MStreamOpenFromMemoryBlock(nullptr, first);
        ASSERT_NE(s, nullptr);
        Model m;
        ASSERT_NO_FATAL_FAILURE(runModel(s, m, seed, 600));
        EXPECT_EQ(MStreamClose(s), MTrue);
        // Stops after the first failing seed, once its stream is closed, so one fault is not
        // reported eight times.
        if (HasFatalFailure())
            return;
    }
}

TEST(MemoryStream, FixedBufferMatchesTheReferenceAndNeverGrows)
{
    for (uint32_t seed = 20; seed <= 25; ++seed) {
        std::vector<unsigned char> buffer = pattern(50000, seed);
        MSTREAM s = MStreamOpenFromMemoryBlock(buffer.data(), static_cast<MInt64>(buffer.size()));
        ASSERT_NE(s, nullptr);
        Model m;
        // A fixed stream starts out full: its length and its capacity both equal the buffer size,
        // and the model's backing starts as the buffer's bytes.
        m.backing = buffer;
        m.length = static_cast<int64_t>(buffer.size());
        m.capacity = m.length;
        ASSERT_NO_FATAL_FAILURE(runModel(s, m, seed, 600));
        EXPECT_EQ(MStreamClose(s), MTrue);
        EXPECT_EQ(buffer.size(), 50000u);
        // Writes must land in the caller's buffer itself, so it ends up byte for byte equal to the
        // model.
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), m.backing.begin()));
        if (HasFatalFailure())
            return;
    }
}

TEST(MemoryStream, ChunkLayout)
{
    MSTREAM s = MStreamOpenFromMemoryBlock(nullptr, 0);
    // A null buffer with size 0 gets one 16384-byte chunk.
    EXPECT_EQ(s->totalCapacity, 16384u);
    EXPECT_EQ(s->growable, kGrowableMarker);
    MStreamClose(s);

    s = MStreamOpenFromMemoryBlock(nullptr, 100);
    std::vector<unsigned char> data = pattern(150, 3);
    EXPECT_EQ(MStreamWrite(s, data.data(), 150), 150);
    EXPECT_EQ(MStreamGetSize(s), 150);
    // 16484 = 100 + 16384: the requested 100-byte chunk and then one default chunk for the
    // overflow.
    EXPECT_EQ(s->totalCapacity, 16484u);
    MStreamClose(s);

    // A position exactly at a chunk's end stays in that chunk; the next read crosses over.
    s = MStreamOpenFromMemoryBlock(nullptr, 0);
    data = pattern(20000, 4);
    MStreamWrite(s, data.data(), 20000);
    EXPECT_EQ(MStreamSeek(s, MSTREAM_SEEK_BEGIN, 16384), MOK);
    EXPECT_EQ(s->chunks->current, s->chunks->first);
    EXPECT_EQ(s->blockPosition, 16384u);
    unsigned char b[4];
    EXPECT_EQ(MStreamRead(s, b, 4), 4);
    EXPECT_EQ(0, std::memcmp(b, data.data() + 16384, 4));
    // An unknown origin fails and leaves the position where the read put it, 16384 + 4 = 16388.
    EXPECT_EQ(MStreamSeek(s, 7, 0), MERR_UNKNOWN);
    EXPECT_EQ(MStreamTell(s), 16388);
    MStreamClose(s);
}

TEST(MemoryStream, FixedWritesStopAtTheBufferEnd)
{
    unsigned char buf[10] = {};
    MSTREAM s = MStreamOpenFromMemoryBlock(buf, 10);
    MStreamSeek(s, MSTREAM_SEEK_BEGIN, 8);
    const unsigned char five[5] = {1, 2, 3, 4, 5};
    // From position 8 only two bytes fit; buf[9] holds the second of them.
    EXPECT_EQ(MStreamWrite(s, five, 5), 2);
    EXPECT_EQ(buf[9], 2);
    // Growing a fixed stream past its buffer is capped at 10, and a negative size gives 0.
    EXPECT_EQ(MStreamSetSize(s, 20), 10);
    EXPECT_EQ(MStreamSetSize(s, -5), 0);
    EXPECT_EQ(MStreamGetSize(s), 0);
    EXPECT_EQ(MStreamRead(s, buf, 4), 0) << "nothing is left once the length is 0";
    EXPECT_EQ(MStreamFlush(s), MTrue);
    EXPECT_EQ(MStreamClose(s), MTrue);
    EXPECT_EQ(MStreamOpenFromMemoryBlock(buf, -1), nullptr);
}

TEST(MemoryStream, SixtyFourBitFormsWorkOnMemory)
{
    MSTREAM s = MStreamOpenFromMemoryBlock(nullptr, 0);
    std::vector<unsigned char> data = pattern(40000, 9);
    EXPECT_EQ(MStreamWrite64(s, data.data(), 40000), 40000);
    EXPECT_EQ(MStreamGetSize64(s), 40000);
    EXPECT_EQ(MStreamSeek64(s, MSTREAM_SEEK_END, -100), MOK);
    EXPECT_EQ(MStreamTell64(s), 39900);
    unsigned char b[200];
    EXPECT_EQ(MStreamRead64(s, b, 200), 100);
    EXPECT_EQ(0, std::memcmp(b, data.data() + 39900, 100));
    // The 64-bit read tells an empty result (-1) apart from an empty request (0), unlike the
    // 32-bit form.
    EXPECT_EQ(MStreamRead64(s, b, 10), -1) << "nothing read is reported as -1";
    EXPECT_EQ(MStreamRead64(s, b, 0), 0);
    EXPECT_EQ(MStreamRead64(s, nullptr, 4), -1);
    // Bad origins and null streams give -1 in the 64-bit forms where the 32-bit forms return 0 or
    // an error code.
    EXPECT_EQ(MStreamSeek64(s, 3, 0), -1);
    EXPECT_EQ(MStreamClose64(s), MTrue);
    EXPECT_EQ(MStreamSeek64(nullptr, 0, 0), -1);
    EXPECT_EQ(MStreamTell64(nullptr), -1);
    EXPECT_EQ(MStreamGetSize64(nullptr), -1);
    EXPECT_EQ(MStreamClose64(nullptr), MFalse);
    EXPECT_EQ(MStreamWrite64(nullptr, b, 1), -1);
}

TEST(MemoryStream, NullAndForeignStreamsDoNothing)
{
    unsigned char b[4];
    EXPECT_EQ(MStreamRead(nullptr, b, 4), 0);
    EXPECT_EQ(MStreamWrite(nullptr, b, 4), 0);
    EXPECT_EQ(MStreamTell(nullptr), 0);
    EXPECT_EQ(MStreamFlush(nullptr), MFalse);
    MStreamRecord foreign{};
    // Type 9 matches no stream kind, so the calls must reject it without touching the rest of the
    // zeroed record.
    foreign.type = 9;
    EXPECT_EQ(MStreamRead(&foreign, b, 4), 0);
    EXPECT_EQ(MStreamClose(&foreign), MFalse);
}

TEST(FileStream, RoundTripSeekAndSize)
{
    TempDir dir;
    const std::string path = dir.file("a.bin");
    std::vector<unsigned char> data = pattern(70000, 11);
    MSTREAM w = MStreamOpenFromFileS(path.c_str(), MSTREAM_MODE_WRITE);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(MStreamWrite(w, data.data(), 70000), 70000);
    EXPECT_EQ(MStreamFlush(w), MTrue);
    EXPECT_EQ(MStreamClose(w), MTrue);
    EXPECT_EQ(MStreamFileGetSizeS(path.c_str()), 70000);

    MSTREAM r = MStreamOpenFromFileS(path.c_str(), 99); // unknown modes read
    ASSERT_NE(r, nullptr);
    // A file seek reports 0 on success.
    EXPECT_EQ(MStreamSeek(r, MSTREAM_SEEK_BEGIN, 1000), 0);
    EXPECT_EQ(MStreamGetSize(r), 70000);
    EXPECT_EQ(MStreamTell(r), 1000) << "asking the size keeps the position";
    std::vector<unsigned char> got(100);
    EXPECT_EQ(MStreamRead(r, got.data(), 100), 100);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + 1000));
    // A stream opened for reading refuses writes with 0 and size changes with -1.
    EXPECT_EQ(MStreamWrite(r, got.data(), 10), 0);
    EXPECT_EQ(MStreamSetSize(r, 5), -1);
    EXPECT_EQ(MStreamSeek64(r, MSTREAM_SEEK_CUR, 5), 0);
    // The read moved the position from 1000 to 1100, and the relative seek adds 5.
    EXPECT_EQ(MStreamTell64(r), 1105);
    EXPECT_EQ(MStreamClose(r), MTrue);

    MSTREAM a = MStreamOpenFromFile64S(path.c_str(), MSTREAM_MODE_APPEND_UPDATE);
    EXPECT_EQ(MStreamTell64(a), 70000) << "append opens at the end";
    EXPECT_EQ(MStreamClose64(a), MTrue);
    EXPECT_EQ(MStreamOpenFromFileS(dir.file("missing").c_str(), MSTREAM_MODE_READ), nullptr);
    EXPECT_EQ(MStreamOpenFromFileS(nullptr, MSTREAM_MODE_READ), nullptr);
    EXPECT_EQ(MStreamOpenFromFile64S(nullptr, MSTREAM_MODE_READ), nullptr);
}

TEST(FileStream, WidePathsAreNeverCutOrMangled)
{
    TempDir dir;
    // A path well past 255 characters must reach exactly that file.
    std::string deep = dir.file(std::string(200, 'd'));
    fs::create_directory(deep);
    const std::string longPath = deep + "/" + std::string(120, 'f') + ".bin";
    ASSERT_GT(longPath.size(), 300u);
    const std::u16string wide = u16(longPath);
    MSTREAM s = MStreamFileCreateW(wide.c_str());
    ASSERT_NE(s, nullptr);
    MStreamWrite(s, "abc", 3);
    MStreamClose(s);
    EXPECT_EQ(readFile(longPath).size(), 3u);
    EXPECT_EQ(MStreamFileGetSize64W(wide.c_str()), 3);
    EXPECT_EQ(MStreamFileExistsW(wide.c_str()), MTrue);
    // The 255-character prefix names another file, which must not have appeared.
    EXPECT_FALSE(fs::exists(longPath.substr(0, 255)));

    // Non-ASCII names reach the UTF-8 name on disk.
    const std::string utf8Name = dir.file("caf\xC3\xA9-\xE2\x82\xAC-\xF0\x9F\x98\x80.bin");
    writeFile(utf8Name, {1, 2});
    std::u16string w = u16(dir.file("caf"));
    w += u"\u00e9-\u20ac-\U0001F600.bin";
    MSTREAM r = MStreamOpenFromFile64W(w.c_str(), MSTREAM_MODE_READ);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(MStreamGetSize64(r), 2);
    MStreamClose(r);
    std::u16string lone = u16(dir.file("x"));
    // A high surrogate with nothing after it cannot be turned into UTF-8, so the open must fail.
    lone += char16_t(0xD800);
    EXPECT_EQ(MStreamOpenFromFileW(lone.c_str(), MSTREAM_MODE_WRITE), nullptr);
    EXPECT_EQ(MStreamOpenFromFile64W(nullptr, MSTREAM_MODE_READ), nullptr);
    EXPECT_EQ(MStreamFileGetSize64W(nullptr), -1);
}

TEST(FileStream, CopyBetweenStreams)
{
    std::vector<unsigned char> data = pattern(300000, 12);
    MSTREAM src = MStreamOpenFromMemoryBlock(data.data(), static_cast<MInt64>(data.size()));
    MSTREAM dst = MStreamOpenFromMemoryBlock(nullptr, 0);
    EXPECT_EQ(MStreamCopy(src, dst, 250000), 250000);
    // Only 50000 of the 300000 source bytes remain after the first copy.
    EXPECT_EQ(MStreamCopy(src, dst, 250000), 50000) << "stops at the end of the source";
    // A negative count copies nothing.
    EXPECT_EQ(MStreamCopy(src, dst, -1), 0);
    std::vector<unsigned char> back(300000);
    // Rewinds so the comparison reads the whole copied output from its start.
    MStreamSeek(dst, MSTREAM_SEEK_BEGIN, 0);
    EXPECT_EQ(MStreamRead(dst, back.data(), 300000), 300000);
    EXPECT_EQ(back, data);
    // A full fixed target ends the copy with what it took.
    unsigned char small[1000];
    MSTREAM tiny = MStreamOpenFromMemoryBlock(small, sizeof small);
    MStreamSeek(src, MSTREAM_SEEK_BEGIN, 0);
    // The copy stops when the 1000-byte fixed target is full and reports what it accepted.
    EXPECT_EQ(MStreamCopy(src, tiny, 5000), 1000);
    MStreamClose(tiny);
    MStreamClose(src);
    MStreamClose(dst);
}

TEST(FileUtilities, CopyMoveDeleteAndExists)
{
    TempDir dir;
    const std::string a = dir.file("a"), b = dir.file("b"), c = dir.file("c");
    std::vector<unsigned char> data = pattern(5000, 13);
    writeFile(a, data);
    // Copy takes the target first and the source second.
    EXPECT_EQ(MStreamFileCopyS(b.c_str(), a.c_str()), MTrue);
    EXPECT_EQ(readFile(b), data);
    EXPECT_EQ(MStreamFileRenameS(b.c_str(), c.c_str()), MTrue);
    EXPECT_EQ(MStreamFileExistsS(b.c_str()), MFalse);
    // Move takes the target first, unlike Rename above: c's contents go back to b, which is why b
    // then has 5000 bytes.
    EXPECT_EQ(MStreamFileMoveS(b.c_str(), c.c_str()), MTrue);
    EXPECT_EQ(MStreamFileGetSize64S(b.c_str()), 5000);
    EXPECT_EQ(MStreamFileDeleteS(b.c_str()), MTrue);
    // Deleting a file that is already gone reports MFalse.
    EXPECT_EQ(MStreamFileDeleteS(b.c_str()), MFalse);
    EXPECT_EQ(MStreamFileGetSizeS(b.c_str()), -1);
    // A missing source fails without creating the target, as the next line checks.
    EXPECT_EQ(MStreamFileCopyS(b.c_str(), dir.file("missing").c_str()), MFalse);
    EXPECT_FALSE(fs::exists(b));
}

TEST(FileUtilities, FailedCopyLeavesNoPartialFileAndKeepsTheTarget)
{
    TempDir dir;
    const std::string folder = dir.file("folder");
    fs::create_directory(folder);
    const std::string target = dir.file("target");
    // Reading a folder opens but fails on the first read: that is an error, not an empty file.
    EXPECT_EQ(MStreamFileCopyS(target.c_str(), folder.c_str()), MFalse);
    EXPECT_FALSE(fs::exists(target));

    std::vector<unsigned char> old = pattern(100, 14);
    writeFile(target, old);
    EXPECT_EQ(MStreamFileCopyS(target.c_str(), folder.c_str()), MFalse);
    EXPECT_EQ(readFile(target), old) << "a failed copy must not damage the existing target";
    size_t entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.file("")))
        ++entries;
    // The two entries are the folder and the target.
    EXPECT_EQ(entries, 2u) << "no temporary file is left behind";
}

} // namespace

TEST(FileUtilities, ReplacingKeepsTheModeAndLinksOfTheTargetAndNothingOnFailure)
{
    TempDir dir;
    const std::string source = dir.file("source"), target = dir.file("target"), link = dir.file("link");
    const std::vector<unsigned char> data = pattern(3000, 15), old = pattern(200, 16);
    writeFile(source, data);
    writeFile(target, old);
    // rw-r----- is set so the check after the copy can tell whether the target's mode survived.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The link holds the relative name "target", so it resolves inside the temporary folder.
    fs::create_symlink("target", link);

    // A copy through the link fills the file it names and leaves the link a link.
    EXPECT_EQ(MStreamFileCopyS(link.c_str(), source.c_str()), MTrue);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(target), data);
    // Masking with perms::all compares only the permission bits.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A writer that fails half-way leaves the old content and no temporary file.
    EXPECT_FALSE(MFileReplace(target, [](int fd, const std::string&) { return MFileWriteAll(fd, "half", 4) && false; }));
    EXPECT_EQ(readFile(target), data);
    size_t entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.file("")))
        ++entries;
    // Source, target and link: no temporary file remains.
    EXPECT_EQ(entries, 3u);

    // A name near the length limit, in two-byte characters, still finds a temporary name beside it.
    std::string longName;
    // 120 two-byte characters make a 240-byte name, leaving little room for a temporary name
    // beside it under a 255-byte limit.
    for (int i = 0; i < 120; ++i)
        longName += "\xC3\xA9";
    EXPECT_TRUE(MFileReplace(dir.file(longName), [&](int fd, const std::string&) {
        return MFileWriteAll(fd, data.data(), data.size());
    }));
    EXPECT_EQ(readFile(dir.file(longName)), data);
}
