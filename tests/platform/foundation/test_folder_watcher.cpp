// Other programs' changes to watched folders and files, as the kernel tells them, reported once
// each burst has settled on the manual clock.
#include "foundation/Clock.h"
#include "foundation/FileNames.h"
#include "foundation/FolderWatcher.h"
#include "foundation/RunLoop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using namespace kpv;

namespace {

class FolderWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        RunLoop::main().setClock(&clock);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { RunLoop::main().setClock(nullptr); }

    // Lets the kernel's word arrive, then lets the burst settle.
    void settle()
    {
        for (int i = 0; i < 25; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        clock.advance(0.5);
    }

    int argc = 1;
    char name[5] = "test";
    char* argv[2] = {name, nullptr};
    ManualClock clock;
    QTemporaryDir dir;
    std::vector<QStringList> folders, files;
};

TEST_F(FolderWatcherTest, AFileWrittenInPiecesIsToldAgainOnceClosed)
{
    FolderWatcher watcher([&](const QStringList& f, const QStringList& g) {
        folders.push_back(f);
        files.push_back(g);
    });
    watcher.watch({dir.path()}, {});
    ASSERT_EQ(watcher.watchedFolders(), QStringList{dir.path()});

    // A program starts a file, writes part of it and pauses longer than the settling: the folder
    // is told of the new name while the file is still incomplete.
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("shot.png")));
    FILE* file = std::fopen(path.constData(), "wb");
    ASSERT_TRUE(file);
    const QByteArray half(64 * 1024, 'x');
    std::fwrite(half.constData(), 1, size_t(half.size()), file);
    std::fflush(file);
    settle();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0], QStringList{dir.path()});
    // More writing says nothing yet; closing the finished file tells the folder again.
    std::fwrite(half.constData(), 1, size_t(half.size()), file);
    std::fflush(file);
    settle();
    EXPECT_EQ(folders.size(), 1u);
    std::fclose(file);
    settle();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[1], QStringList{dir.path()});
}

// A program that never leaves the folder quiet (it writes a log there ten times a second) does not
// keep a photo added meanwhile from being told.
TEST_F(FolderWatcherTest, AFolderNeverQuietIsStillToldOfItsChanges)
{
    FolderWatcher watcher([&](const QStringList& f, const QStringList&) { folders.push_back(f); });
    watcher.watch({dir.path()}, {});
    const QByteArray log = QFile::encodeName(dir.filePath(QStringLiteral("log.txt")));
    for (int tick = 0; tick < 30; ++tick) {
        FILE* file = std::fopen(log.constData(), "ab");
        ASSERT_TRUE(file);
        std::fputs("line\n", file);
        std::fclose(file);
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        clock.advance(0.1);
    }
    // Three seconds of changes: told as they go, about once a second, not only when they stop.
    EXPECT_GE(folders.size(), 2u);
    EXPECT_LE(folders.size(), 4u);
}

TEST_F(FolderWatcherTest, AWatchedFileReplacedByRenameStaysWatched)
{
    const QString shown = dir.filePath(QStringLiteral("shown.jpg")), other = dir.filePath(QStringLiteral("new.tmp"));
    for (const QString& p : {shown, other}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("first");
    }
    FolderWatcher watcher([&](const QStringList& f, const QStringList& g) {
        folders.push_back(f);
        files.push_back(g);
    });
    watcher.watch({}, {shown});
    ASSERT_EQ(watcher.watchedFiles(), QStringList{shown});
    // Another program saves by writing a new file and renaming it over the one shown.
    ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(shown).constData()), 0);
    settle();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], QStringList{shown});
    EXPECT_EQ(watcher.watchedFiles(), QStringList{shown});
    // The new file is the one watched now: writing it is told.
    {
        QFile f(shown);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("more");
    }
    settle();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1], QStringList{shown});
    // Watching nothing any more: nothing is told.
    watcher.watch({}, {});
    EXPECT_TRUE(watcher.watchedFiles().isEmpty());
    QFile::remove(shown);
    settle();
    EXPECT_EQ(files.size(), 2u);
}

// A report names what changed in a folder (a name that is not UTF-8 as file names are decoded),
// so that a folder of thousands is not read again for one photo; a folder in it that comes or
// goes has it looked through whole.
TEST_F(FolderWatcherTest, ChangesInAFolderAreToldByName)
{
    std::vector<FolderWatcher::Changes> told;
    FolderWatcher watcher(FolderWatcher::ChangesHandler([&](const FolderWatcher::Changes& c) { told.push_back(c); }));
    watcher.watch({dir.path()}, {});
    const QByteArray odd = QFile::encodeName(dir.path()) + "/caf\xe9.jpg";
    FILE* file = std::fopen(odd.constData(), "wb");
    ASSERT_TRUE(file);
    std::fclose(file);
    ASSERT_EQ(std::rename(odd.constData(), QFile::encodeName(dir.filePath(QStringLiteral("b.jpg"))).constData()), 0);
    settle();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].folders, QStringList{dir.path()});
    EXPECT_EQ(told[0].namedPaths(), (QSet<QString>{decodeFileName(odd), dir.filePath(QStringLiteral("b.jpg"))}));
    EXPECT_TRUE(told[0].wholeFolders().isEmpty());

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QFile::remove(dir.filePath(QStringLiteral("b.jpg")));
    settle();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].wholeFolders(), QSet<QString>{dir.path()});
    EXPECT_TRUE(told[1].namedPaths().isEmpty());
}

} // namespace
