// A watched folder read again after each change another program makes there: the photos it holds
// are found exactly, and only the names that came or stand for another kind of file are looked at.

#include "View/NavFolderListing.h"

#include "foundation/FileNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool touch(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    return fd >= 0 && ::close(fd) == 0;
}

} // namespace

TEST(NavFolderListing, AReadAfterAChangeLooksOnlyAtWhatChangedAndFindsEveryPhoto)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid() && QDir(dir.path()).mkdir(QStringLiteral("photos")));
    // As the folder search names it: every link on its way resolved.
    const QString folder = QDir(dir.filePath(QStringLiteral("photos"))).canonicalPath();
    const QByteArray native = QFile::encodeName(folder);
    const QSet<QString> extensions{QStringLiteral("jpg"), QStringLiteral("png")};
    QSet<QString> photos;
    for (int i = 0; i < 200; ++i) {
        const QString name = QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
        ASSERT_TRUE(touch(QFile::encodeName(folder + u'/' + name)));
        photos << folder + u'/' + name;
    }
    // A name in Latin-1, a link to a photo, a folder and a hidden file named like photos, a log.
    ASSERT_TRUE(touch(native + "/caf\xe9.png"));
    photos << kpv::decodeFileName(native + "/caf\xe9.png");
    // (The link stands for the photo it leads to, which is found once.)
    ASSERT_EQ(::symlink("IMG_0000.JPG", (native + "/link.jpg").constData()), 0);
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("album.jpg")));
    ASSERT_TRUE(touch(native + "/.hidden.jpg"));
    ASSERT_TRUE(touch(native + "/app.log"));

    NavFolderListing listing;
    ASSERT_EQ(listing.read(folder, extensions), NavFolderListing::Outcome::Read);
    EXPECT_EQ(listing.photos(), photos);
    EXPECT_EQ(listing.lookedAt(), 1) << "the link alone: the folder tells what each other name is";

    // A line added to the log: the names stand as they were.
    FILE *log = std::fopen((native + "/app.log").constData(), "a");
    ASSERT_TRUE(log);
    std::fputs("a line\n", log);
    std::fclose(log);
    ASSERT_EQ(listing.read(folder, extensions), NavFolderListing::Outcome::Read);
    EXPECT_FALSE(listing.namesChanged());
    EXPECT_EQ(listing.photos(), photos);
    EXPECT_EQ(listing.lookedAt(), 1);

    // A photo renamed, one removed, one added, a file where the folder of a photo's name was.
    ASSERT_EQ(::rename((native + "/IMG_0001.JPG").constData(), (native + "/renamed.jpg").constData()), 0);
    ASSERT_EQ(::unlink((native + "/IMG_0002.JPG").constData()), 0);
    ASSERT_TRUE(touch(native + "/new.png"));
    ASSERT_TRUE(QDir(folder).rmdir(QStringLiteral("album.jpg")));
    ASSERT_TRUE(touch(native + "/album.jpg"));
    photos.remove(folder + QStringLiteral("/IMG_0001.JPG"));
    photos.remove(folder + QStringLiteral("/IMG_0002.JPG"));
    photos << folder + QStringLiteral("/renamed.jpg") << folder + QStringLiteral("/new.png")
           << folder + QStringLiteral("/album.jpg");
    ASSERT_EQ(listing.read(folder, extensions), NavFolderListing::Outcome::Read);
    EXPECT_TRUE(listing.namesChanged());
    EXPECT_EQ(listing.photos(), photos);
    EXPECT_EQ(listing.lookedAt(), 1);

    // The link's photo removed: the link is no photo now.
    ASSERT_EQ(::unlink((native + "/IMG_0000.JPG").constData()), 0);
    photos.remove(folder + QStringLiteral("/IMG_0000.JPG"));
    ASSERT_EQ(listing.read(folder, extensions), NavFolderListing::Outcome::Read);
    EXPECT_EQ(listing.photos(), photos);

    // The folder gone: no photos, and a change.
    const QByteArray gone = QFile::encodeName(dir.filePath(QStringLiteral("gone")));
    ASSERT_EQ(::rename(native.constData(), gone.constData()), 0);
    EXPECT_EQ(listing.read(folder, extensions), NavFolderListing::Outcome::Missing);
    EXPECT_TRUE(listing.namesChanged());
    EXPECT_TRUE(listing.photos().isEmpty());
    EXPECT_EQ(::unlink((gone + "/caf\xe9.png").constData()), 0);
}
