// The display goes away under the program while it writes a turned photo into its file, as when
// the X server ends with the session: the photo is written whole, and nothing is left behind (no
// temporary file beside the photo, no private temporary folder, no socket), as after Quit. The
// program runs on an X server of the test's own, which the test ends; without Xvfb or xdotool the
// test is skipped.

#include "LaunchedProgram.h"

#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

constexpr int kWaitMs = kpv::test::kLaunchWaitMs;

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class DisplayLost : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        if (!QFileInfo(QStringLiteral(KPV_VIEWER_PROGRAM)).isExecutable())
            GTEST_SKIP() << "the program is not built";
        server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                              QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                                              QStringLiteral("0"), QStringLiteral("1280x800x24")});
        ASSERT_TRUE(server.waitForStarted(kWaitMs));
        QByteArray number;
        const QDeadlineTimer up(kWaitMs);
        while (!number.contains('\n') && !up.hasExpired() && server.state() == QProcess::Running) {
            server.waitForReadyRead(100);
            number += server.readAllStandardOutput();
        }
        if (!number.contains('\n'))
            GTEST_SKIP() << "the X server did not start";
        display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());

        ASSERT_TRUE(root.isValid());
        const QDir dir(root.path());
        bool made = false;
        env = kpv::test::firstStartEnvironment(dir, &made);
        ASSERT_TRUE(made);
        env.insert(QStringLiteral("DISPLAY"), display);
        for (const char* sub : {"home/.config/kestrane-viewer", "photos"})
            ASSERT_TRUE(dir.mkpath(QString::fromLatin1(sub)));
        QFile settings(dir.filePath(QStringLiteral("home/.config/kestrane-viewer/settings.json")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(R"({"loveTipsAlreadyShowed": 1, "defaultViewerConfigured": 1})");
        settings.close();
        // Noise, so that the turned photo takes a few seconds to write.
        photos = dir.filePath(QStringLiteral("photos"));
        QImage image(4000, 3000, QImage::Format_RGB32);
        quint32 seed = 12345;
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                line[x] = 0xff000000u | (seed >> 8);
            }
        }
        ASSERT_TRUE(image.save(photo()));
        QImage other(240, 320, QImage::Format_RGB32);
        other.fill(QColor(40, 40, 200));
        ASSERT_TRUE(other.save(photos + QStringLiteral("/zz.png")));
    }
    void TearDown() override
    {
        for (QProcess* p : {&viewer, &server})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
    }

    QString photo() const { return photos + QStringLiteral("/wide.png"); }

    // Whether a viewer listens for later starts: its socket is in the runtime folder.
    bool hasSocket() const
    {
        const QDir run(QDir(root.path()).filePath(QStringLiteral("run")));
        for (const QString& name : entries(run.path())) {
            struct stat st {};
            if (::lstat(QFile::encodeName(run.filePath(name)).constData(), &st) == 0 && S_ISSOCK(st.st_mode))
                return true;
        }
        return false;
    }

    QString xdotool(const QStringList& args) { return kpv::test::xdotool(args, env); }

    void start(QProcess& process, const QString& path)
    {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(KPV_VIEWER_PROGRAM), {path});
        ASSERT_TRUE(process.waitForStarted(kWaitMs));
    }

    // The window of `process` whose title names `name`, or an empty id once the time is up or the
    // process has ended.
    QString windowNaming(QProcess& process, const QString& name, int ms = kWaitMs)
    {
        return kpv::test::windowNaming(process, name, QDeadlineTimer(ms), env);
    }

    // The viewer started on the wide photo, its window holding the keyboard: keys typed before
    // the window holds the focus are lost, so Right until the next photo shows.
    void startAndFocus()
    {
        ASSERT_NO_FATAL_FAILURE(start(viewer, photo()));
        window = windowNaming(viewer, QStringLiteral("wide.png"));
        ASSERT_FALSE(window.isEmpty()) << "the photo was not shown; the program said:\n" << viewer.readAll().toStdString();
        QString next;
        const QDeadlineTimer focused(kWaitMs);
        while (next.isEmpty() && !focused.hasExpired() && viewer.state() == QProcess::Running) {
            xdotool({QStringLiteral("windowfocus"), window});
            xdotool({QStringLiteral("key"), QStringLiteral("Right")});
            next = windowNaming(viewer, QStringLiteral("zz.png"), 3000);
        }
        ASSERT_FALSE(next.isEmpty()) << "the window took no keys";
    }

    // Waits until something new stands in the photos folder (a temporary file: a write has begun).
    bool writeBegun(const QStringList& before, int ms)
    {
        const QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired() && viewer.state() == QProcess::Running) {
            if (entries(photos) != before)
                return true;
            viewer.waitForFinished(20);
        }
        return false;
    }

    // The photo turned, then left for the next one: the turn is being written into the file once
    // its temporary file stands beside it.
    void turnAndLeave()
    {
        ASSERT_NO_FATAL_FAILURE(startAndFocus());
        // A turn asked for before the photo is decoded is not made: the step then leaves it
        // unturned, and the photo is taken up again.
        bool writing = false;
        const QDeadlineTimer begun(kWaitMs);
        while (!writing && !begun.hasExpired() && viewer.state() == QProcess::Running) {
            xdotool({QStringLiteral("key"), QStringLiteral("Left")});
            ASSERT_FALSE(windowNaming(viewer, QStringLiteral("wide.png (1/2)")).isEmpty());
            QThread::msleep(2000);
            const QStringList before = entries(photos);
            xdotool({QStringLiteral("key"), QStringLiteral("ctrl+r"), QStringLiteral("Right")});
            writing = writeBegun(before, 10000);
        }
        ASSERT_TRUE(writing) << "the turn was not written; the program said:\n" << viewer.readAll().toStdString();
    }

    void expectTurnWrittenWhole(const std::string& said)
    {
        QImageReader reader(photo());
        const QImage written = reader.read();
        EXPECT_EQ(written.size(), QSize(3000, 4000))
            << "the turn was not written whole: " << reader.errorString().toStdString() << "; the program said:\n" << said;
        EXPECT_EQ(entries(photos), QStringList({QStringLiteral("wide.png"), QStringLiteral("zz.png")}))
            << "something was left beside the photos";
    }

    QProcess server;
    QProcess viewer;
    QString display;
    QTemporaryDir root;
    QString photos;
    QProcessEnvironment env;
    QString window;
};

TEST_F(DisplayLost, PhotoBeingWrittenIsWrittenAndNothingIsLeftBehind)
{
    ASSERT_NO_FATAL_FAILURE(turnAndLeave());
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(kWaitMs));
    const bool ended = viewer.waitForFinished(kWaitMs);
    const std::string said = viewer.readAll().toStdString();
    ASSERT_TRUE(ended) << "the program outlived its display; it said:\n" << said;

    expectTurnWrittenWhole(said);
    EXPECT_EQ(entries(QDir(root.path()).filePath(QStringLiteral("tmp"))), QStringList())
        << "the private temporary folder was left";
    EXPECT_FALSE(hasSocket()) << "the socket was left";
}

} // namespace
