/*
 * Checks that paths compare equal and hash by exact, case-sensitive text while the directory flag
 * is ignored. It also checks that ordering is a natural sort: the parent folder first, then the
 * last component, with numeric runs by value and case ignored, and a case-sensitive tie-break. The
 * remaining tests cover that this order is total and consistent with equality, the string helpers
 * for splitting paths, URL and description forms, the in-memory marker path and reading
 * modification dates from disk.
 */
#include "Model/LMPathString.h"

#include "foundation/FileHelpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <random>
#include <unordered_set>

namespace {

// Builds a non-directory path from a UTF-8 literal, so the tables below can use plain C strings.
LMPathString file(const char *p) { return LMPathString(QString::fromUtf8(p), false); }

TEST(PathString, EqualityAndHashAreCaseSensitive)
{
    EXPECT_NE(file("/Photos/A.JPG"), file("/photos/a.jpg"));
    EXPECT_EQ(file("/photos/a.jpg"), LMPathString("/photos/a.jpg", true)); // flag plays no part
    EXPECT_EQ(file("/photos/a.jpg").hash(), LMPathString("/photos/a.jpg", true).hash());
    EXPECT_TRUE(file("/p/x.jpg").isEqual(QStringLiteral("/p/x.jpg")));
    EXPECT_FALSE(file("/p/x.jpg").isEqual(QStringLiteral("/p/X.jpg")));

    // The repeated "/a/b.jpg" collapses, while "/a/B.jpg" stays distinct because equality is
    // case-sensitive, leaving 2.
    QSet<LMPathString> set{file("/a/b.jpg"), file("/a/B.jpg"), file("/a/b.jpg")};
    EXPECT_EQ(set.size(), 2);
    // The third entry has the directory flag set but still equals the first, so the standard hash
    // must also ignore the flag.
    std::unordered_set<LMPathString> stdSet{file("/a/b.jpg"), file("/a/B.jpg"), LMPathString("/a/b.jpg", true)};
    EXPECT_EQ(stdSet.size(), 2u);
}

struct OrderRow {
    const char *before;
    const char *after;
};

TEST(PathString, OrderingTable)
{
    const OrderRow rows[] = {
        {"/p/img2.jpg", "/p/img10.jpg"},      // numeric runs by value
        {"/p/a.jpg", "/p/B.jpg"},             // case ignored
        {"/p/z.jpg", "/p/sub/a.jpg"},         // files of a folder before its sub-folders
        {"/p/sub/z.jpg", "/p/sub2/a.jpg"},    // folders by whole path
        {"/p/A.jpg", "/p/a.jpg"},             // same ignoring case: case-sensitive tie-break
        {"/p/x9/a.jpg", "/p/x10/a.jpg"},      // numeric runs in folder names
        {"/a.jpg", "/p/a.jpg"},               // root folder first
        {"/p/\xc4\xb0zmir.jpg", "/p/Zeytin.jpg"}, // the Turkish dotted I and dotless i sort as i
        {"/p/\xc4\xb1rmak.jpg", "/p/j.jpg"},
    };
    for (const OrderRow &r : rows) {
        SCOPED_TRACE(std::string(r.before) + " < " + r.after);
        // compare must return exactly -1 or 1 here, not just any negative or positive value.
        EXPECT_EQ(file(r.before).compare(file(r.after)), -1);
        EXPECT_EQ(file(r.after).compare(file(r.before)), 1);
    }
    // As with equality, the directory flag has no effect on ordering.
    EXPECT_EQ(file("/p/a.jpg").compare(LMPathString("/p/a.jpg", true)), 0);
}

TEST(PathString, OrderIsTotalAndAgreesWithEquality)
{
    // Includes names that tie under a case-insensitive natural comparison (case, leading zeros, a
    // space, a trailing slash, a relative path), so every tie-break is reached.
    const char *names[] = {"/p/a.jpg", "/p/A.jpg", "/p/a1.jpg", "/p/a01.jpg", "/p/a001.jpg", "/p/A1.jpg",
                           "/p/a10.jpg", "/p/a2.jpg", "/p/sub/a.jpg", "/p/Sub/a.jpg", "/q/a.jpg", "/p/b.jpg",
                           "/p/img 2.jpg", "/p/img2.jpg", "/P/a.jpg", "/p", "/p/", "rel.jpg"};
    std::vector<LMPathString> v;
    for (const char *n : names)
        v.push_back(file(n));
    for (const auto &x : v) {
        for (const auto &y : v) {
            // Checks antisymmetry and agreement with == for every pair, and transitivity for every
            // triple (18 cubed, 5832 checks).
            const int xy = x.compare(y);
            EXPECT_EQ(xy, -y.compare(x)) << x.path().toStdString() << " / " << y.path().toStdString();
            EXPECT_EQ(xy == 0, x == y) << x.path().toStdString() << " / " << y.path().toStdString();
            for (const auto &z : v) {
                if (xy < 0 && y.compare(z) < 0) {
                    EXPECT_LT(x.compare(z), 0) << x.path().toStdString() << " " << y.path().toStdString() << " "
                                                << z.path().toStdString();
                }
            }
        }
    }
    // Sorting any permutation gives the same order.
    std::vector<LMPathString> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    // A fixed seed makes the shuffles repeat from run to run.
    std::mt19937 rng(3);
    for (int i = 0; i < 20; ++i) {
        std::shuffle(v.begin(), v.end(), rng);
        std::sort(v.begin(), v.end());
        // A total order that agrees with equality has only one sorted arrangement, so every
        // shuffle must sort to the same vector.
        EXPECT_EQ(v, sorted);
    }
}

TEST(PathString, PathPieces)
{
    // The parent of a file is marked as a directory.
    const LMPathString parent = file("/p/q/r.jpg").parentDirectory();
    EXPECT_EQ(parent.path(), "/p/q");
    EXPECT_TRUE(parent.isDirectory());
    EXPECT_EQ(LMPathString("/p/q/", true).parentDirectory().path(), "/p");
    EXPECT_EQ(file("/a.jpg").parentDirectory().path(), "/");
    EXPECT_EQ(LMPathString::lastPathComponent("/p/q/"), "q");
    // The root has no parent, so its last component is "/" itself.
    EXPECT_EQ(LMPathString::lastPathComponent("/"), "/");
    EXPECT_EQ(LMPathString::lastPathComponent("a.jpg"), "a.jpg");
    // A bare name has an empty parent string.
    EXPECT_EQ(LMPathString::stringByDeletingLastPathComponent("a.jpg"), "");
    EXPECT_EQ(LMPathString::stringByDeletingLastPathComponent("//a"), "/");
    // Ordering splits paths the same way as the string forms.
    for (const char *a : {"/", "//x//", "a.jpg", "/p/q/", "/p//q", "p/q.jpg", ""}) {
        for (const char *b : {"/", "/x", "a.jpg", "/p/q", "/p/q/r", "p/r.jpg", ""}) {
            const QString pa = QString::fromUtf8(a), pb = QString::fromUtf8(b);
            // Builds the reference result: parents by natural comparison, then last components,
            // then raw QString order mapped to -1, 0 or 1.
            int expected = kpv::naturalCompare(LMPathString::stringByDeletingLastPathComponent(pa),
                                               LMPathString::stringByDeletingLastPathComponent(pb));
            if (expected == 0)
                expected = kpv::naturalCompare(LMPathString::lastPathComponent(pa), LMPathString::lastPathComponent(pb));
            if (expected == 0)
                expected = pa.compare(pb) < 0 ? -1 : (pa == pb ? 0 : 1);
            EXPECT_EQ(file(a).compare(file(b)), expected) << a << " / " << b;
        }
    }

    // A directory's URL ends with a slash.
    EXPECT_EQ(LMPathString("/p/q", true).filePathURL().toString(), "file:///p/q/");
    EXPECT_EQ(file("/p/a b.jpg").filePathURL().toLocalFile(), "/p/a b.jpg");
    EXPECT_EQ(file("/p/a.jpg").description(), "/p/a.jpg");
}

TEST(PathString, MemoryFileAndDates)
{
    const LMPathString mem = LMPathString::memoryFilePathString();
    EXPECT_TRUE(mem.isMemoryFilePathString());
    EXPECT_FALSE(mem.isDirectory());
    // A plain path with the marker's text is not treated as the in-memory path.
    EXPECT_FALSE(file("$MemoryFile$").isMemoryFilePathString());
    EXPECT_FALSE(mem.dateModified().isValid());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("x.jpg");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    const LMPathString p(path, false);
    EXPECT_TRUE(p.dateModified().isValid());
    QFile::remove(path);
    // The date is read from disk on each call, so it becomes invalid once the file is removed.
    EXPECT_FALSE(p.dateModified().isValid());
}

} // namespace
