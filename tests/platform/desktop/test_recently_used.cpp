// The desktop's list of recent files gains a photo whatever state the session's folders are in.

#include "desktop/RecentlyUsed.h"
#include "../../support/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A runtime folder that takes no file (read-only here) leaves the copies' lock beside the list;
// the photo is still added instead of the list being left unwritten.
TEST(RecentlyUsed, APhotoIsAddedThoughTheRuntimeFolderIsReadOnly)
{
    QTemporaryDir data;
    QTemporaryDir runtime;
    ASSERT_TRUE(data.isValid() && runtime.isValid());
    const QByteArray folder = QFile::encodeName(runtime.path());
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", folder);
    const QString list = data.filePath(QStringLiteral("recently-used.xbel"));
    KPV_EXPECT_CHILD_PASSED(kpv::test::runWithOwnMounts([&] {
        ASSERT_EQ(::mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr), 0);
        ASSERT_EQ(::mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
        QString error;
        EXPECT_TRUE(kpv::addToRecentlyUsed(list, data.filePath(QStringLiteral("beach.jpg")), QStringLiteral("image/jpeg"),
                                           {QStringLiteral("Kestrane Photo Viewer"), QStringLiteral("kestrane-viewer %u")},
                                           QDateTime::currentDateTimeUtc(), &error))
            << error.toStdString();
        QFile written(list);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(written.readAll().contains("beach.jpg\""));
    }), "the kernel lets this user mount nothing here");
    wasSet ? qputenv("XDG_RUNTIME_DIR", saved) : qunsetenv("XDG_RUNTIME_DIR");
}

// A HOME naming a folder that does not exist keeps no list: nothing is made there, not even by
// root, where opening the first photo made the home folder with .local/share in it.
TEST(RecentlyUsed, NothingIsMadeInAHomeFolderThatDoesNotExist)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString home = scratch.filePath(QStringLiteral("gone"));
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    const bool dataWasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    qputenv("HOME", QFile::encodeName(home));
    qunsetenv("XDG_DATA_HOME");
    EXPECT_TRUE(kpv::recentlyUsedListPath().isEmpty());
    QString error;
    EXPECT_FALSE(kpv::addToRecentlyUsed(home + QStringLiteral("/.local/share/recently-used.xbel"),
                                        scratch.filePath(QStringLiteral("beach.jpg")), QStringLiteral("image/jpeg"),
                                        {QStringLiteral("Kestrane Photo Viewer"), QStringLiteral("kestrane-viewer %u")},
                                        QDateTime::currentDateTimeUtc(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("does not exist"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(home));
    qputenv("HOME", savedHome);
    dataWasSet ? qputenv("XDG_DATA_HOME", savedData) : qunsetenv("XDG_DATA_HOME");
}

// Another program of the session replaces the list while this one edits it (as it writes it,
// whole and without our lock): its new entry stays, and the photo is added to its list.
TEST(RecentlyUsed, AnEntryAnotherProgramAddsMeanwhileIsKept)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString list = data.filePath(QStringLiteral("recently-used.xbel"));
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\">\n";
    const QByteArray theirs = "  <bookmark href=\"file:///home/u/notes.txt\" added=\"2020-01-01T00:00:00Z\"/>\n";
    const auto write = [&list](const QByteArray& bytes) {
        QFile file(list + QStringLiteral(".new"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        ASSERT_TRUE(::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(list).constData()) == 0);
    };
    write(head + "</xbel>\n");
    int replaced = 0;
    kpv::setRecentlyUsedBeforeReplaceHookForTesting([&] {
        if (replaced++ == 0)
            write(head + theirs + "</xbel>\n");
    });
    QString error;
    EXPECT_TRUE(kpv::addToRecentlyUsed(list, data.filePath(QStringLiteral("beach.jpg")), QStringLiteral("image/jpeg"),
                                       {QStringLiteral("Kestrane Photo Viewer"), QStringLiteral("kestrane-viewer %u")},
                                       QDateTime::currentDateTimeUtc(), &error))
        << error.toStdString();
    kpv::setRecentlyUsedBeforeReplaceHookForTesting({});
    QFile written(list);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray after = written.readAll();
    EXPECT_TRUE(after.contains(theirs)) << after.constData();
    EXPECT_TRUE(after.contains("beach.jpg\"")) << after.constData();
}

// A runtime folder open to everyone (a session set up with /tmp) is no place for the lock: a lock
// someone else holds there kept the window waiting at every photo opened.
TEST(RecentlyUsed, ALockHeldInASharedFolderOrByAHungCopyDoesNotHoldThePhoto)
{
    QTemporaryDir data;
    QTemporaryDir runtime;
    ASSERT_TRUE(data.isValid() && runtime.isValid());
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString list = data.filePath(QStringLiteral("recently-used.xbel"));
    const auto add = [&](const char* name) {
        return kpv::addToRecentlyUsed(list, data.filePath(QString::fromLatin1(name)), QStringLiteral("image/jpeg"),
                                      {QStringLiteral("Kestrane Photo Viewer"), QStringLiteral("kestrane-viewer %u")});
    };
    ASSERT_TRUE(add("one.jpg"));
    // The lock's name, as a private runtime folder holds it; then the folder is opened to all, and
    // another user takes a lock of that name there.
    const QStringList locks = QDir(runtime.path()).entryList(QDir::Files);
    ASSERT_EQ(locks.size(), 1);
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 01777), 0);
    const int held = ::open(QFile::encodeName(runtime.filePath(locks.first())).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    auto adding = std::async(std::launch::async, [&] { return add("two.jpg"); });
    const bool finished = adding.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    ::close(held);
    EXPECT_TRUE(finished) << "the photo waited for a lock another user holds";
    EXPECT_TRUE(adding.get());

    // A copy of this program that hangs holding the lock in the user's own folder holds no photo
    // either: the list is left as it was, and why is said.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    const int hung = ::open(QFile::encodeName(runtime.filePath(locks.first())).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(hung, 0);
    ASSERT_EQ(::flock(hung, LOCK_EX), 0);
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    QString why;
    auto waiting = std::async(std::launch::async, [&] {
        return kpv::addToRecentlyUsed(list, data.filePath(QStringLiteral("three.jpg")), QStringLiteral("image/jpeg"),
                                      {QStringLiteral("Kestrane Photo Viewer"), QStringLiteral("kestrane-viewer %u")},
                                      QDateTime::currentDateTimeUtc(), &why);
    });
    const bool gaveUp = waiting.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    ::close(hung);
    EXPECT_TRUE(gaveUp) << "the photo waited for a lock a hung copy holds";
    EXPECT_FALSE(waiting.get());
    EXPECT_TRUE(why.contains(QStringLiteral("another copy"))) << why.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    wasSet ? qputenv("XDG_RUNTIME_DIR", saved) : qunsetenv("XDG_RUNTIME_DIR");
}

} // namespace
