// The program started as a user starts it, with a photo on its command line, many times over: every
// start must come up with a window that takes the keyboard; and beside the alert of a missing file,
// started again, it must keep the keyboard with the alert. Each start has a home, temporary and
// runtime folder of its own, so each is a first start. Keys are typed with xdotool, as a user
// would; without it, or without an X server, the test is skipped.
//
// KPV_LAUNCH_COUNT raises the number of starts (each round below makes that many);
// KPV_LAUNCH_PROGRAM runs another build of the program.

#include "LaunchedProgram.h"

#include <QColor>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace {

using kpv::test::windowNaming;
using kpv::test::xdotool;
constexpr int kWaitMs = kpv::test::kLaunchWaitMs;

QString program()
{
    const QString chosen = qEnvironmentVariable("KPV_LAUNCH_PROGRAM");
    return chosen.isEmpty() ? QStringLiteral(KPV_VIEWER_PROGRAM) : chosen;
}

int startsPerRound()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("KPV_LAUNCH_COUNT", &ok);
    return ok && n > 0 ? n : 5;
}

class ProgramLaunch : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (const char* why = kpv::test::whyNotLaunchable(program()))
            GTEST_SKIP() << why;
    }

    // A first start's folders (home, temporary, runtime) under `root`, and a photos folder with
    // first.png and second.png; the environment that points the program at them.
    void prepare(const QTemporaryDir& root, QString& photos, QProcessEnvironment& env)
    {
        const QDir dir(root.path());
        bool made = false;
        env = kpv::test::firstStartEnvironment(dir, &made);
        ASSERT_TRUE(made && dir.mkpath(QStringLiteral("photos")));
        photos = dir.filePath(QStringLiteral("photos"));
        QImage first(320, 240, QImage::Format_RGB32);
        first.fill(QColor(200, 40, 40));
        ASSERT_TRUE(first.save(photos + QStringLiteral("/first.png")));
        QImage second(240, 320, QImage::Format_RGB32);
        second.fill(QColor(40, 40, 200));
        ASSERT_TRUE(second.save(photos + QStringLiteral("/second.png")));
    }

    // One start: the window shows the first photo, Right shows the second, Ctrl+Q ends the program.
    void startOnce(int round, int start)
    {
        SCOPED_TRACE(testing::Message() << "round " << round << ", start " << start);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        QString photos;
        QProcessEnvironment env;
        ASSERT_NO_FATAL_FAILURE(prepare(root, photos, env));

        QProcess viewer;
        viewer.setProcessEnvironment(env);
        viewer.start(program(), {photos + QStringLiteral("/first.png")});
        ASSERT_TRUE(viewer.waitForStarted(kWaitMs));
        const QDeadlineTimer deadline(kWaitMs);
        const QString window = windowNaming(viewer, QStringLiteral("first.png"), deadline);
        bool stepped = false;
        if (!window.isEmpty()) {
            // X drops a key typed before the window holds the keyboard focus, which on a loaded machine
            // can come after the title shows; so type again until the photo changes. A window deaf to
            // input never steps, however often it is typed at.
            const QDeadlineTimer stepDeadline(kWaitMs);
            while (!stepped && !stepDeadline.hasExpired() && viewer.state() == QProcess::Running) {
                xdotool({QStringLiteral("windowfocus"), window});
                xdotool({QStringLiteral("key"), QStringLiteral("Right")});
                stepped = !windowNaming(viewer, QStringLiteral("second.png"), QDeadlineTimer(3000)).isEmpty();
            }
            xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
        }
        const bool ended = viewer.waitForFinished(kWaitMs);
        if (!ended) {
            viewer.kill();
            viewer.waitForFinished();
        }
        const QString errors = QString::fromLocal8Bit(viewer.readAllStandardError());
        EXPECT_FALSE(errors.contains(QStringLiteral("not created in the main() thread"))) << errors.toStdString();
        EXPECT_FALSE(window.isEmpty()) << "no window showed the photo\n" << errors.toStdString();
        EXPECT_TRUE(stepped) << "Right did not show the next photo\n" << errors.toStdString();
        EXPECT_TRUE(ended) << "Ctrl+Q did not end the program";
        EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(viewer.exitCode(), 0);
    }
};

TEST_P(ProgramLaunch, EveryStartTakesTheKeyboard)
{
    const int n = startsPerRound();
    for (int i = 0; i < n && !HasFailure(); ++i)
        ASSERT_NO_FATAL_FAILURE(startOnce(GetParam(), i));
}

INSTANTIATE_TEST_SUITE_P(Rounds, ProgramLaunch, ::testing::Range(0, 4));

class LaunchBesideAlert : public ProgramLaunch {
protected:
    // A visible window of the program other than `main` with a title (the alert), or an empty id.
    QString otherWindow(QProcess& viewer, const QString& main, const QDeadlineTimer& deadline)
    {
        const QString pid = QString::number(viewer.processId());
        while (!deadline.hasExpired() && viewer.state() == QProcess::Running) {
            const QStringList ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--pid"), pid}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            for (const QString& id : ids) {
                if (id != main && !xdotool({QStringLiteral("getwindowname"), id}).isEmpty())
                    return id;
            }
            viewer.waitForFinished(100);
        }
        return {};
    }

    // The program starts with a photo and a missing one, and says so in an alert; while the alert
    // is up the program is started again with `handed`. Return must still answer the alert, and
    // the window must then show `expected`, after typing `key` if one is given.
    void startBesideAlert(const QStringList& handed, const QString& key, const QString& expected)
    {
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        QString photos;
        QProcessEnvironment env;
        ASSERT_NO_FATAL_FAILURE(prepare(root, photos, env));
        QStringList arguments;
        for (const QString& name : handed)
            arguments << photos + QLatin1Char('/') + name;

        QProcess viewer;
        viewer.setProcessEnvironment(env);
        viewer.start(program(), {photos + QStringLiteral("/first.png"), photos + QStringLiteral("/missing.png")});
        ASSERT_TRUE(viewer.waitForStarted(kWaitMs));
        const QDeadlineTimer deadline(kWaitMs);
        const QString window = windowNaming(viewer, QStringLiteral("first.png"), deadline);
        const QString alert = window.isEmpty() ? QString() : otherWindow(viewer, window, deadline);
        bool answered = false;
        bool shown = false;
        if (!alert.isEmpty()) {
            QProcess later;
            later.setProcessEnvironment(env);
            later.start(program(), arguments);
            EXPECT_TRUE(later.waitForFinished(kWaitMs));
            // Typed again while the alert stays: X drops a key typed while the focus moves.
            const QDeadlineTimer answerDeadline(20000);
            while (!answered && !answerDeadline.hasExpired() && viewer.state() == QProcess::Running) {
                xdotool({QStringLiteral("key"), QStringLiteral("Return")});
                answered = otherWindow(viewer, window, QDeadlineTimer(1500)).isEmpty();
            }
            const QDeadlineTimer showDeadline(answered ? kWaitMs : 0);
            while (answered && !shown && !showDeadline.hasExpired() && viewer.state() == QProcess::Running) {
                if (!key.isEmpty())
                    xdotool({QStringLiteral("key"), key});
                shown = !windowNaming(viewer, expected, QDeadlineTimer(3000)).isEmpty();
            }
        }
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
        if (!viewer.waitForFinished(kWaitMs)) {
            viewer.kill();
            viewer.waitForFinished();
        }
        const QString errors = QString::fromLocal8Bit(viewer.readAllStandardError());
        EXPECT_FALSE(alert.isEmpty()) << "no alert told of the missing photo\n" << errors.toStdString();
        EXPECT_TRUE(answered) << "Return did not answer the alert\n" << errors.toStdString();
        EXPECT_TRUE(shown) << expected.toStdString() << " did not show\n" << errors.toStdString();
    }
};

// Started again while the alert of a missing file is up (its icon clicked twice, a photo opened
// from the file manager, the same command run again): the alert keeps the keyboard, a photo
// handed over waits for it, and Return then leaves a window that takes the keys.
TEST_F(LaunchBesideAlert, TheAlertKeepsTheKeyboardAndHandedPhotosWait)
{
    SCOPED_TRACE("started again without files");
    ASSERT_NO_FATAL_FAILURE(startBesideAlert({}, QStringLiteral("Right"), QStringLiteral("second.png")));
    SCOPED_TRACE("started again with the other photo");
    ASSERT_NO_FATAL_FAILURE(startBesideAlert({QStringLiteral("second.png")}, QString(), QStringLiteral("second.png")));
    // The same failure is told once: a second alert over the first left neither with the keyboard.
    SCOPED_TRACE("started again with the missing photo");
    ASSERT_NO_FATAL_FAILURE(startBesideAlert({QStringLiteral("missing.png")}, QStringLiteral("Right"), QStringLiteral("second.png")));
}

} // namespace

namespace {

// Log-out's SIGTERM or Ctrl+C in the terminal while a turned photo cannot be written into its
// file (here one that ends early): the program asks where the turn goes, as Quit does, and waits
// for the answer instead of ending under the question with the turn lost. Told to stay, it stays;
// nothing is written.
TEST_F(LaunchBesideAlert, ASignalWaitsForTheAnswerAboutAnUnsavedTurn)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QString photos;
    QProcessEnvironment env;
    ASSERT_NO_FATAL_FAILURE(prepare(root, photos, env));
    const QString photo = photos + QStringLiteral("/first.png");
    ASSERT_TRUE(QFile::resize(photo, QFileInfo(photo).size() - 12));
    QFile file(photo);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    QProcess viewer;
    viewer.setProcessEnvironment(env);
    const auto questionAfter = [&](int signal, const QString& window) {
        // Never to a process id of 0: that would signal the test's own process group.
        if (viewer.state() != QProcess::Running || viewer.processId() <= 0)
            return QString();
        ::kill(pid_t(viewer.processId()), signal);
        return otherWindow(viewer, window, QDeadlineTimer(kWaitMs));
    };
    // The turn is taken when the program handles the key, which a loaded machine may do after the
    // signal has ended a program with nothing to ask: the signal waits a while after the key,
    // longer at each start. Only a program that was given time to take the turn must ask.
    QString window;
    QString question;
    for (const int settleMs : {1000, 4000, 10000}) {
        viewer.start(program(), {photo});
        ASSERT_TRUE(viewer.waitForStarted(kWaitMs));
        window = windowNaming(viewer, QStringLiteral("first.png"), QDeadlineTimer(kWaitMs));
        ASSERT_FALSE(window.isEmpty()) << "no window showed the photo";
        // The keys reach the window once stepping there and back works.
        bool back = false;
        for (const QDeadlineTimer steps(kWaitMs); !back && !steps.hasExpired() && viewer.state() == QProcess::Running;) {
            xdotool({QStringLiteral("windowfocus"), window});
            xdotool({QStringLiteral("key"), QStringLiteral("Right")});
            if (windowNaming(viewer, QStringLiteral("second.png"), QDeadlineTimer(3000)).isEmpty())
                continue;
            xdotool({QStringLiteral("key"), QStringLiteral("Left")});
            back = !windowNaming(viewer, QStringLiteral("first.png"), QDeadlineTimer(3000)).isEmpty();
        }
        ASSERT_TRUE(back) << "the window did not take the keys";
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+r")});
        viewer.waitForFinished(settleMs);
        question = questionAfter(SIGINT, window);
        if (!question.isEmpty())
            break;
        viewer.kill();
        viewer.waitForFinished();
    }
    // Longer than the program gives an ordinary quit before it ends for good.
    const auto outlastsTheQuit = [&] { return !viewer.waitForFinished(4000); };
    ASSERT_FALSE(question.isEmpty()) << "no question about the turn";
    ASSERT_TRUE(outlastsTheQuit()) << "the program ended under the question, the turn lost";
    EXPECT_FALSE(otherWindow(viewer, window, QDeadlineTimer(1000)).isEmpty()) << "the question went away";
    for (const QDeadlineTimer answer(20000); !answer.hasExpired() && viewer.state() == QProcess::Running &&
                                             !otherWindow(viewer, window, QDeadlineTimer(1000)).isEmpty();) {
        xdotool({QStringLiteral("windowfocus"), question});
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        viewer.waitForFinished(500);
    }
    EXPECT_TRUE(outlastsTheQuit()) << "told to stay, the program ended";
    EXPECT_FALSE(windowNaming(viewer, QStringLiteral("first.png"), QDeadlineTimer(1000)).isEmpty());
    // The next signal asks again.
    EXPECT_FALSE(questionAfter(SIGTERM, window).isEmpty()) << "a later signal was not asked about";
    viewer.kill();
    viewer.waitForFinished();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before) << "the photo was written";
}

} // namespace
