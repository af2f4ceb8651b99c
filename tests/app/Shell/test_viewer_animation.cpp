// An animated GIF opened in the viewer plays each frame for its own delay, as often as the file
// asks, and rests on its last frame after. Timers run on the manual clock.

#include "Shell/MainWindow/AppDelegate.h"
#include "Shell/Modes/NavigateViewMode.h"
#include "Shell/Program/ViewerProgram.h"

#include "View/LMImageViewModel.h"
#include "View/NavigateController.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "ProgramTestSetup.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// A GIF of 2 x 2 pixels whose frames stay `delays` hundredths of a second each, with a loop
// block asking for `repeats` repeats after the first play, or none when negative.
QByteArray gifBytes(const std::vector<int>& delays, int repeats)
{
    QByteArray g("GIF89a");
    const auto u16 = [&](int v) { g.append(char(v & 0xff)).append(char(v >> 8)); };
    u16(2);
    u16(2);
    g.append(QByteArray("\x80\0\0\xff\0\0\0\0\xff", 9)); // a global table: red, blue
    if (repeats >= 0) {
        g.append(QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01", 16));
        u16(repeats);
        g.append('\0');
    }
    for (size_t i = 0; i < delays.size(); ++i) {
        g.append(QByteArray("\x21\xf9\x04\0", 4));
        u16(delays[i]);
        g.append(QByteArray("\0\0,", 3));
        u16(0), u16(0), u16(2), u16(2);
        g.append('\0');
        // A clear code before each pixel keeps every code three bits wide.
        uint32_t bits = 0;
        int at = 0;
        for (int p = 0; p < 4; ++p, at += 6)
            bits |= (4u | uint32_t(i % 2) << 3) << at;
        bits |= 5u << at;
        g.append(QByteArray("\x02\x04", 2));
        for (int b = 0; b < 4; ++b)
            g.append(char(bits >> (8 * b)));
        g.append('\0');
    }
    return g.append(';');
}

class ViewerAnimation : public ProgramTest {
protected:
    void TearDown() override
    {
        program.reset();
        delegate.reset();
        kpv::RunLoop::main().runOnce();
        kpv::RunLoop::main().setClock(nullptr);
    }

    // The frames shown while `seconds` pass, one entry a twentieth of a second.
    std::vector<int64_t> play(const QString& path, double seconds)
    {
        defaults = std::make_unique<kpv::UserDefaults>(scratch.filePath(QStringLiteral("defaults.json")));
        AppDelegate::Setup setup = programTestSetup(*defaults, scratch);
        setup.allowedFileExtensions << QStringLiteral("gif");
        setup.allowedFileTypes << QStringLiteral("com.compuserve.gif");
        delegate = std::make_unique<AppDelegate>(std::move(setup));
        program = std::make_unique<ViewerProgram>(*delegate);
        delegate->openCommandLinePaths({path});
        delegate->applicationDidFinishLaunching();
        std::vector<int64_t> shown;
        settleProgram(*delegate, clock, seconds, [&] {
            if (const LMImageViewModel* view = program->viewMode().controller().openGLView(); view && view->imageNormal())
                shown.push_back(view->curFrameIdx());
        });
        return shown;
    }

    std::unique_ptr<kpv::UserDefaults> defaults;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<ViewerProgram> program;
};

TEST_F(ViewerAnimation, FramesKeepTheirOwnDelaysAndTheLoopCount)
{
    // Half a second, a tenth, and none (played at a tenth); without a loop block it plays once,
    // with a block asking for one repeat twice.
    for (const int repeats : {-1, 1}) {
        SCOPED_TRACE(repeats);
        const QString path = QDir(folder).filePath(QStringLiteral("a%1.gif").arg(repeats + 1));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(gifBytes({50, 10, 0}, repeats));
        f.close();
        const std::vector<int64_t> shown = play(path, 4.0);
        std::vector<std::pair<int64_t, int>> runs; // (frame, twentieths of a second)
        for (const int64_t frame : shown) {
            if (runs.empty() || runs.back().first != frame)
                runs.emplace_back(frame, 0);
            ++runs.back().second;
        }
        const size_t plays = repeats < 0 ? 1 : 2;
        ASSERT_EQ(runs.size(), 3 * plays);
        for (size_t i = 0; i < runs.size(); ++i)
            EXPECT_EQ(runs[i].first, int64_t(i % 3)) << "run " << i;
        for (size_t i = 0; i + 1 < runs.size(); ++i)
            EXPECT_NEAR(runs[i].second, i % 3 == 0 ? 10 : 2, i == 0 ? 3 : 1) << "run " << i;
        EXPECT_GT(runs.back().second, 20) << "the last frame stays";
        EXPECT_FALSE(program->viewMode().controller().openGLView()->isFrameSwitchTimerRunning());
        program.reset();
        delegate.reset();
    }
}

} // namespace
