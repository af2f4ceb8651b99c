// Replacing a file's contents: the new bytes arrive whole or not at all. Every failure (full disk,
// read-only file or folder, a missing folder, a caller that backs out at the last moment) leaves the
// old file byte for byte as it was and no temporary file behind; what the old file was (its mode,
// a link to it) carries over to the new one.
#include "../../support/FaultInjection.h"
#include "../../support/LinklessVolume.h"

#include "foundation/FileReplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace kpv;
using namespace kpv::test;

namespace {

class FileReplaceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file(const QString& name = QStringLiteral("data.txt")) const { return dir.filePath(name); }
    static void put(const QString& path, const QByteArray& bytes, int mode = 0644)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
        f.close();
        ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
    }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
    }
    // An access list as the kernel stores it (version 2; entries of tag, permissions, id).
    struct AclEntry {
        quint16 tag, perm;
        quint32 id = quint32(-1);
    };
    static QByteArray accessList(std::initializer_list<AclEntry> entries)
    {
        QByteArray list(4, '\0');
        list[0] = 2;
        for (const AclEntry& e : entries) {
            char bytes[8];
            std::memcpy(bytes, &e.tag, 2);
            std::memcpy(bytes + 2, &e.perm, 2);
            std::memcpy(bytes + 4, &e.id, 4);
            list.append(bytes, 8);
        }
        return list;
    }
    static unsigned modeOf(const QString& path)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0u;
    }
};

TEST_F(FileReplaceTest, NewAndReplacedFilesHoldExactlyTheBytesWithTheRightMode)
{
    const QByteArray bytes("line one\n\0binary\xff", 17);
    QString error;
    ASSERT_TRUE(replaceFileContents(file(), bytes, {}, &error)) << error.toStdString();
    EXPECT_EQ(read(file()), bytes);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(modeOf(file()), 0666u & ~unsigned(mask));

    // A replaced file keeps the mode the user gave it; a shorter content leaves no old tail.
    ::chmod(QFile::encodeName(file()).constData(), 0640);
    ASSERT_TRUE(replaceFileContents(file(), "short", {}, &error)) << error.toStdString();
    EXPECT_EQ(read(file()), "short");
    EXPECT_EQ(modeOf(file()), 0640u);

    // A private file is private even when the old one was not; an empty content is a content.
    FileReplaceOptions privately;
    privately.mode = 0600;
    ASSERT_TRUE(replaceFileContents(file(), QByteArray(), privately, &error)) << error.toStdString();
    EXPECT_EQ(read(file()), QByteArray());
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(entriesOf(dir.path()), QStringList{"data.txt"});
}

TEST_F(FileReplaceTest, FullDiskLeavesTheOldFileAndNoTemporary)
{
    ASSERT_NO_FATAL_FAILURE(put(file(), QByteArray(100, 'o')));
    const QByteArray before = checksum(file());
    // Larger than the limit, and past the size a buffered writer would hold back until its flush.
    const QByteArray big(256 * 1024, 'n');
    for (const rlim_t limit : {rlim_t(0), rlim_t(64), rlim_t(100 * 1024)}) {
        QString error;
        {
            FileSizeLimit full(limit);
            EXPECT_FALSE(replaceFileContents(file(), big, {}, &error)) << limit;
        }
        EXPECT_TRUE(error.contains(file())) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("larger than this disk allows"))) << error.toStdString();
        EXPECT_EQ(checksum(file()), before) << limit;
        EXPECT_EQ(entriesOf(dir.path()), QStringList{"data.txt"}) << limit;
    }
}

TEST_F(FileReplaceTest, RealFullDiskSaysSoAndKeepsTheOldFile)
{
    const QString mountPoint = file("small");
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    KPV_EXPECT_CHILD_PASSED(runWithOwnMounts([&] {
        SmallTmpfs tmpfs(mountPoint, 64);
        ASSERT_TRUE(tmpfs.isMounted());
        const QString path = mountPoint + QStringLiteral("/data.txt");
        ASSERT_NO_FATAL_FAILURE(put(path, "the old contents"));
        ASSERT_NO_FATAL_FAILURE(put(mountPoint + QStringLiteral("/filler"), QByteArray(56 * 1024, 'f')));
        const QByteArray before = checksum(path);
        QString error;
        EXPECT_FALSE(replaceFileContents(path, QByteArray(32 * 1024, 'n'), {}, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("the disk is full"))) << error.toStdString();
        EXPECT_EQ(checksum(path), before);
        EXPECT_EQ(entriesOf(mountPoint), (QStringList{"data.txt", "filler"}));
    }), "no right to mount a tmpfs here; the file-size limit case covers a full disk");
}

TEST_F(FileReplaceTest, ReadOnlyFilesAndFoldersAndMissingFoldersAreRefused)
{
    NoPermissionOverride asUser;
    QString error;

    ASSERT_NO_FATAL_FAILURE(put(file("kept.txt"), "mine", 0444));
    const QByteArray kept = checksum(file("kept.txt"));
    EXPECT_FALSE(replaceFileContents(file("kept.txt"), "theirs", {}, &error));
    EXPECT_EQ(error, file("kept.txt") + QStringLiteral(" is read-only"));
    EXPECT_EQ(checksum(file("kept.txt")), kept);

    const QString locked = file("locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_NO_FATAL_FAILURE(put(locked + QStringLiteral("/data.txt"), "inside"));
    const QByteArray inside = checksum(locked + QStringLiteral("/data.txt"));
    ::chmod(QFile::encodeName(locked).constData(), 0555);
    error.clear();
    EXPECT_FALSE(replaceFileContents(locked + QStringLiteral("/data.txt"), "new", {}, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot write ") + locked)) << error.toStdString();
    ::chmod(QFile::encodeName(locked).constData(), 0755);
    EXPECT_EQ(checksum(locked + QStringLiteral("/data.txt")), inside);
    EXPECT_EQ(entriesOf(locked), QStringList{"data.txt"});

    error.clear();
    EXPECT_FALSE(replaceFileContents(file("no/such/folder/data.txt"), "x", {}, &error));
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_FALSE(replaceFileContents(locked, "a folder is not a file", {}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("not a regular file"))) << error.toStdString();
    EXPECT_FALSE(replaceFileContents(QString(), "x", {}, &error));
}

TEST_F(FileReplaceTest, ACallerBackingOutBeforeTheRenameLeavesEverythingAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(put(file(), "old"));
    const QByteArray before = checksum(file());
    QString seen;
    FileReplaceOptions options;
    options.mode = 0600;
    options.beforeRename = [&](const QString& temp, QString* error) {
        seen = temp;
        // The new file is whole, private and beside the target before it replaces anything.
        EXPECT_EQ(read(temp), "new contents");
        EXPECT_EQ(modeOf(temp), 0600u);
        EXPECT_EQ(QFileInfo(temp).absolutePath(), QFileInfo(file()).absolutePath());
        *error = QStringLiteral("changed meanwhile");
        return false;
    };
    QString error;
    EXPECT_FALSE(replaceFileContents(file(), "new contents", options, &error));
    EXPECT_EQ(error, QStringLiteral("changed meanwhile"));
    EXPECT_FALSE(seen.isEmpty());
    EXPECT_EQ(checksum(file()), before);
    EXPECT_EQ(entriesOf(dir.path()), QStringList{"data.txt"});
}

TEST_F(FileReplaceTest, LinksStayLinksAndLongNamesStillFindATemporaryName)
{
    ASSERT_TRUE(QDir().mkpath(file("real")));
    ASSERT_NO_FATAL_FAILURE(put(file("real/data.txt"), "old", 0640));
    ASSERT_TRUE(QFile::link(QStringLiteral("real/data.txt"), file("link.txt")));
    ASSERT_TRUE(QFile::link(file("link.txt"), file("link-to-link.txt")));
    QString error;
    ASSERT_TRUE(replaceFileContents(file("link-to-link.txt"), "through the links", {}, &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(file("link-to-link.txt")).isSymLink());
    EXPECT_TRUE(QFileInfo(file("link.txt")).isSymLink());
    EXPECT_EQ(read(file("real/data.txt")), "through the links");
    EXPECT_EQ(modeOf(file("real/data.txt")), 0640u);
    EXPECT_EQ(entriesOf(file("real")), QStringList{"data.txt"});

    // A dangling link makes the file it names.
    ASSERT_TRUE(QFile::link(QStringLiteral("real/later.txt"), file("dangling.txt")));
    ASSERT_TRUE(replaceFileContents(file("dangling.txt"), "made", {}, &error)) << error.toStdString();
    EXPECT_EQ(read(file("real/later.txt")), "made");

    // A name of 255 bytes, with a multi-byte character across the point where the stem is cut.
    const QString longName = QString(199, u'a') + QStringLiteral("\u00e9") + QString(54, u'b');
    ASSERT_EQ(QFile::encodeName(longName).size(), 255);
    ASSERT_TRUE(replaceFileContents(file(longName), "first", {}, &error)) << error.toStdString();
    ASSERT_TRUE(replaceFileContents(file(longName), "second", {}, &error)) << error.toStdString();
    EXPECT_EQ(read(file(longName)), "second");
}

// A folder whose path nears the 4,095 bytes a path may have takes a file whose own path fits,
// though the temporary name it is first written under is longer; where not even a short one fits,
// the user is told it is the folder's path, not the short name, and nothing is left behind.
TEST_F(FileReplaceTest, AFolderWhosePathNearsTheLimitTakesAFileWhosePathFits)
{
    if (dir.path().size() > 1000)
        GTEST_SKIP() << "the temporary folder's own path is too long to build on";
    QString folder = dir.path();
    while (folder.size() < 3700)
        folder += u'/' + QString(99, u'd');
    folder += u'/' + QString(3870 - folder.size() - 1, u'e');
    ASSERT_EQ(folder.size(), 3870);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString photo = folder + u'/' + QString(200, u'n');
    QString error;
    ASSERT_TRUE(replaceFileContents(photo, "first", {}, &error)) << error.toStdString();
    ASSERT_TRUE(replaceFileContents(photo, "second", {}, &error)) << error.toStdString();
    EXPECT_EQ(read(photo), "second");
    EXPECT_EQ(entriesOf(folder), QStringList{QString(200, u'n')});

    const QString deeper = folder + u'/' + QString(4070 - folder.size() - 1, u'f');
    ASSERT_TRUE(QDir().mkpath(deeper));
    EXPECT_FALSE(replaceFileContents(deeper + QStringLiteral("/a.jpg"), "never", {}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("folder's path is too long"))) << error.toStdString();
    EXPECT_TRUE(entriesOf(deeper).isEmpty());
}

// A new file named as a memory card does not allow: the user is told it is the name, and nothing
// is left behind.
TEST_F(FileReplaceTest, ANameTheCardRefusesIsToldAsSuch)
{
    KPV_EXPECT_CHILD_PASSED(runOnLinklessVolume([&] {
        FileReplaceOptions fresh;
        fresh.createOnly = true;
        QString error;
        EXPECT_FALSE(replaceFileContents(file(QStringLiteral("trip: day 1.jpg")), QByteArray("pixels"), fresh, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("does not allow the name \"trip: day 1.jpg\" (a memory card takes none of :")))
            << error.toStdString();
        EXPECT_EQ(entriesOf(dir.path()), QStringList());
    }, true), "the kernel refuses a system-call filter here");
}

} // namespace

TEST_F(FileReplaceTest, ASharedPhotoKeepsItsGroupModeAndAttributesWhenAGroupMemberSavesIt)
{
    ASSERT_NO_FATAL_FAILURE(put(file(), "old", 0664));
    const QByteArray native = QFile::encodeName(file());
    if (::setxattr(native.constData(), "user.xdg.tags", "harbour", 7, 0) != 0)
        GTEST_SKIP() << "this file system keeps no extended attributes";
    // An access list giving user 2003 write access: owner rw, user 2003 rw, group rw, mask rw, others r.
    const QByteArray acl = accessList({{0x01, 6}, {0x02, 6, 2003}, {0x04, 6}, {0x10, 6}, {0x20, 4}});
    const bool hasAcl = ::setxattr(native.constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) == 0;
    // Saved by its owner: the tags and the access list stay.
    ASSERT_TRUE(replaceFileContents(file(), "mine"));
    EXPECT_EQ(::getxattr(native.constData(), "user.xdg.tags", nullptr, 0), 7);
    if (hasAcl) {
        QByteArray back(256, '\0');
        const ssize_t n = ::getxattr(native.constData(), "system.posix_acl_access", back.data(), size_t(back.size()));
        EXPECT_EQ(back.left(qsizetype(std::max<ssize_t>(n, 0))), acl) << "the access list was dropped";
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can hand the file to another owner for this case";
    // Owned by 2001, shared with group 3000; saved by 2002, a member of 3000 but not its owner.
    ASSERT_EQ(::chown(native.constData(), 2001, 3000), 0);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const gid_t groups[] = {3000};
        const bool ok = ::setgroups(1, groups) == 0 && ::setgid(2002) == 0 && ::setuid(2002) == 0 &&
                        replaceFileContents(file(), "new");
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read(file()), "new");
    struct stat st {};
    ASSERT_EQ(::stat(native.constData(), &st), 0);
    EXPECT_EQ(st.st_gid, 3000u);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
    char tags[32] = {};
    EXPECT_EQ(::getxattr(native.constData(), "user.xdg.tags", tags, sizeof tags), 7);
    EXPECT_STREQ(tags, "harbour");
}

// A private photo in a folder whose default access list names another user stays closed to that
// user: the new file took the folder's list, where the photo had none.
TEST_F(FileReplaceTest, APhotoWithoutAnAccessListGetsNoneFromItsFolder)
{
    const QByteArray folderList = accessList({{0x01, 7}, {0x02, 6, 2003}, {0x04, 5}, {0x10, 7}, {0x20, 0}});
    const QByteArray folder = QFile::encodeName(dir.path());
    if (::setxattr(folder.constData(), "system.posix_acl_default", folderList.constData(), size_t(folderList.size()), 0) != 0)
        GTEST_SKIP() << "this file system keeps no access lists";
    ASSERT_NO_FATAL_FAILURE(put(file(), "private"));
    const QByteArray native = QFile::encodeName(file());
    ::removexattr(native.constData(), "system.posix_acl_access");
    ::chmod(native.constData(), 0640);
    ASSERT_TRUE(replaceFileContents(file(), "still private"));
    EXPECT_LT(::getxattr(native.constData(), "system.posix_acl_access", nullptr, 0), 0) << "user 2003 may open it now";
    EXPECT_EQ(modeOf(file()), 0640u);
}

TEST_F(FileReplaceTest, ANewFileNeverReplacesANameThatAppearedMeanwhile)
{
    FileReplaceOptions fresh;
    bool taken = false;
    fresh.createOnly = true;
    fresh.nameTaken = &taken;
    // Another writer takes the name while our bytes are being written.
    fresh.beforeRename = [&](const QString&, QString*) {
        put(file(), "theirs");
        return true;
    };
    QString error;
    EXPECT_FALSE(replaceFileContents(file(), "ours", fresh, &error));
    EXPECT_TRUE(taken);
    EXPECT_EQ(read(file()), "theirs");
    EXPECT_EQ(entriesOf(dir.path()), QStringList{"data.txt"});

    // A name taken before is refused at once; a free one is written.
    fresh.beforeRename = nullptr;
    EXPECT_FALSE(replaceFileContents(file(), "ours", fresh, &error));
    EXPECT_TRUE(taken);
    ASSERT_TRUE(replaceFileContents(file("free.txt"), "ours", fresh, &error)) << error.toStdString();
    EXPECT_FALSE(taken);
    EXPECT_EQ(read(file("free.txt")), "ours");
}

// Another user's file that anyone may write, saved by a user in none of its groups: the save says
// that the owner and group went; in a shared folder (as /tmp is) the file stays, and the user
// hears why.
TEST_F(FileReplaceTest, AnotherUsersFileSaysWhatCouldNotBeKeptOrWhyItStays)
{
    const QString plain = file(QStringLiteral("theirs.jpg"));
    const QString shared = file(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    const QString sticky = shared + QStringLiteral("/theirs.jpg");
    ASSERT_NO_FATAL_FAILURE(put(plain, "their photo", 0666));
    ASSERT_NO_FATAL_FAILURE(put(sticky, "their photo", 0666));
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can hand the files to another owner for this case";
    for (const QString& path : {plain, sticky})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 2001, 3000), 0);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    const passwd* owner = ::getpwuid(2001);
    const group* ownerGroup = ::getgrgid(3000);
    const QString ownerName = owner ? QString::fromLocal8Bit(owner->pw_name) : QStringLiteral("2001");
    const QString groupName = ownerGroup ? QString::fromLocal8Bit(ownerGroup->gr_name) : QStringLiteral("3000");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const gid_t groups[] = {2002};
        QStringList said;
        FileReplaceOptions options;
        options.notKept = &said;
        QString error;
        const bool asUser = ::setgroups(1, groups) == 0 && ::setgid(2002) == 0 && ::setuid(2002) == 0;
        const bool told = asUser && replaceFileContents(plain, "mine", options) && said.size() == 2 &&
                          said[0].contains(ownerName) && said[1].contains(groupName);
        const bool refused = asUser && !replaceFileContents(sticky, "mine", options, &error) &&
                             error.contains(QStringLiteral("belongs to another user"));
        ::_exit(told && refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the owner and group, or the shared folder, went untold";
    EXPECT_EQ(read(plain), "mine");
    EXPECT_EQ(read(sticky), "their photo");
    EXPECT_EQ(entriesOf(shared), QStringList{"theirs.jpg"});
}
