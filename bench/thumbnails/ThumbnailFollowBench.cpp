// How soon the thumbnail grid follows a change of its folder (a photo another program adds)
// while 5,000 of its 10,000 photos are selected: the grid is rebuilt and the same photos stay
// selected. Beside it, the reference: the same change followed with nothing selected, the least
// the grid does for any change. The photos are empty files: following a change reads no picture.

#include "Browse/FavImageBrowserView.h"
#include "Browse/ThumbnailViewController.h"
#include "GridBenchHost.h"
#include "foundation/RunLoop.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFiles = 10000;
constexpr int kSelected = 5000;
constexpr int kRuns = 5;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The time the grid takes to follow one photo added at the top of the folder, with `selected`
// of its photos (every other one) selected; false when the selection did not stay with them.
double follow(const QString& folder, int selected, bool* kept)
{
    GridBenchHost host;
    host.fixedDate = QDateTime::fromSecsSinceEpoch(1000);
    for (int i = 0; i < kFiles; ++i)
        host.paths.append(LMPathString(QStringLiteral("%1/IMG_%2.jpg").arg(folder).arg(i, 5, 10, QLatin1Char('0')), false));
    ThumbnailViewController controller(host);
    controller.willChangeMainShowMode({{QStringLiteral("old"), 4}, {QStringLiteral("new"), 64}});
    host.mode = 64;
    controller.didChangeMainShowMode({{QStringLiteral("old"), 4}, {QStringLiteral("new"), 64}});
    kpv::RunLoop::main().runOnce();
    std::set<std::size_t> chosen;
    for (int i = 0; i < selected; ++i)
        chosen.insert(std::size_t(i) * 2);
    controller.browser()->setSelectionIndexes(chosen);
    const QList<LMPathString> before = controller.selectedThumbFilePaths();
    host.paths.prepend(LMPathString(folder + QStringLiteral("/AAA_new.jpg"), false));
    const auto start = Clock::now();
    controller.didChangeFileList();
    const double seconds = secondsSince(start);
    *kept = controller.selectedThumbFilePaths() == before;
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    for (int i = 0; i < kFiles; ++i)
        QFile(QStringLiteral("%1/IMG_%2.jpg").arg(folder.path()).arg(i, 5, 10, QLatin1Char('0'))).open(QIODevice::WriteOnly);
    double ours = 1e9, reference = 1e9;
    bool keptAll = true;
    for (int run = 0; run < kRuns; ++run) {
        bool kept = false;
        ours = std::min(ours, follow(folder.path(), kSelected, &kept));
        keptAll = keptAll && kept;
        reference = std::min(reference, follow(folder.path(), 0, &kept));
    }
    if (!keptAll)
        std::fprintf(stderr, "the selection did not stay with its photos\n");
    std::printf("\nThumbnail grid of %d photos following a photo added (best of %d)\n", kFiles, kRuns);
    std::printf("%-44s %10s %10s %8s\n", "", "ours", "reference", "ratio");
    std::printf("%-44s %9.1fms %9.1fms %7.2fx\n", "5,000 selected (reference: none)", ours * 1000, reference * 1000,
                ours / reference);
    return keptAll ? 0 : 1;
}
