#pragma once
// What the tests that start the program as a user does share: a first start's folders and the
// environment that points the program at them, xdotool on the test's display, and the wait for a
// window whose title names a photo.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

namespace kpv::test {

// Generous: a start under the sanitizers on a loaded machine takes seconds.
inline constexpr int kLaunchWaitMs = 90000;

// Why `program` cannot be started and driven on the test's display, or null when it can.
inline const char* whyNotLaunchable(const QString& program)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return "no X server";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return "xdotool is not installed";
    if (!QFileInfo(program).isExecutable())
        return "the program is not built";
    return nullptr;
}

// Runs xdotool in `env` (whose DISPLAY it acts on); its standard output, trimmed.
inline QString xdotool(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(20000))
        p.kill();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// Makes "home", "tmp" and a private "run" under `root`, and returns the environment of a first
// start there: no XDG folder of the machine's user, the X platform, and no leak report (the
// program's own leaks are not these tests' subject). False from `made` when a folder could not be.
inline QProcessEnvironment firstStartEnvironment(const QDir& root, bool* made = nullptr)
{
    bool ok = true;
    for (const char* sub : {"home", "tmp", "run"})
        ok = root.mkpath(QString::fromLatin1(sub)) && ok;
    ok = ::chmod(QFile::encodeName(root.filePath(QStringLiteral("run"))).constData(), 0700) == 0 && ok;
    if (made)
        *made = ok;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("TMPDIR"), root.filePath(QStringLiteral("tmp")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_XCB_NO_XI2"), QStringLiteral("1"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return env;
}

// The visible window of `process` whose title contains `name`, or an empty id once `deadline`
// passes or the process ends.
inline QString windowNaming(QProcess& process, const QString& name, const QDeadlineTimer& deadline,
                            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        const QStringList ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                         QString::number(process.processId())},
                                        env)
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& id : ids)
            if (xdotool({QStringLiteral("getwindowname"), id}, env).contains(name))
                return id;
        process.waitForFinished(100);
    }
    return {};
}

} // namespace kpv::test
