// How soon the batch rename sheet is up on an album of 5,000 photos opened with its sub-folders
// (50 folders of 100), every photo there a link to the photo in a folder of its own: the name the
// first photo is seen by, a link, is what the preview shows, and finding it means resolving every
// link of the album. Beside it, the reference: the same sheet on the same album with a first
// photo that lies in it, which needs no look. The time is the user's wait from the command to a
// sheet that takes typing; the preview's name arriving later is timed apart.
// KPV_BENCH_RENAME_FILES sets another number of photos.

#include "Edit/BatchRenameWindowController.h"
#include "Model/MainConfig.h"

#include "appkit/Window.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 5;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int fileCount()
{
    const int n = qEnvironmentVariableIntValue("KPV_BENCH_RENAME_FILES");
    return n > 0 ? n : 5000;
}

struct Opened {
    double sheet = 0;   // until the sheet is up
    double preview = 0; // until the preview names the first file
    QString firstName;
};

Opened openSheet(kpv::Window& parent, MainConfig& config, const QList<LMPathString>& files,
                 const BatchRenameShownFolders& shown)
{
    Opened out;
    BatchRenameWindowController sheet(&config);
    const auto start = Clock::now();
    sheet.beginSheetOnParentWindow(&parent, files, {}, shown);
    out.sheet = secondsSince(start);
    sheet.waitUntilPreviewNameFound();
    kpv::RunLoop::main().runOnce();
    out.preview = secondsSince(start);
    out.firstName = sheet.txtOldFileName()->stringValue();
    sheet.closeWindow();
    kpv::RunLoop::main().runOnce();
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    const QString album = scratch.filePath(QStringLiteral("album"));
    const QString photos = scratch.filePath(QStringLiteral("photos"));
    QDir().mkpath(photos);
    const int n = fileCount();
    QList<LMPathString> throughLinks;
    for (int i = 0; i < n; ++i) {
        const QString folder = QDir(album).filePath(QStringLiteral("day%1").arg(i / 100, 3, 10, QLatin1Char('0')));
        if (i % 100 == 0)
            QDir().mkpath(folder);
        const QString name = QStringLiteral("IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        const QString photo = QDir(photos).filePath(name);
        QFile(photo).open(QIODevice::WriteOnly);
        QFile::link(photo, QDir(folder).filePath(QStringLiteral("Album_") + name));
        throughLinks.append(LMPathString(photo, false));
    }
    // The reference's first photo lies in the album itself.
    const QString inAlbum = QDir(album).filePath(QStringLiteral("day000/AAA_own.jpg"));
    QFile(inAlbum).open(QIODevice::WriteOnly);
    QList<LMPathString> ownFirst = throughLinks;
    ownFirst.prepend(LMPathString(inAlbum, false));

    kpv::UserDefaults defaults(scratch.filePath(QStringLiteral("settings.conf")));
    MainConfig config(defaults);
    kpv::Window parent(kpv::Rect(0, 0, 800, 600), 0);
    const BatchRenameShownFolders shown{{album}, true, {QStringLiteral("jpg")}};

    Opened ours{1e9, 1e9, {}}, reference{1e9, 1e9, {}};
    for (int run = 0; run < kRuns; ++run) {
        const Opened o = openSheet(parent, config, throughLinks, shown);
        ours.sheet = std::min(ours.sheet, o.sheet);
        ours.preview = std::min(ours.preview, o.preview);
        ours.firstName = o.firstName;
        const Opened r = openSheet(parent, config, ownFirst, shown);
        reference.sheet = std::min(reference.sheet, r.sheet);
        reference.preview = std::min(reference.preview, r.preview);
        reference.firstName = r.firstName;
    }
    if (ours.firstName != QStringLiteral("Album_IMG_00000.jpg") || reference.firstName != QStringLiteral("AAA_own.jpg"))
        std::fprintf(stderr, "the previews named %s and %s\n", qPrintable(ours.firstName), qPrintable(reference.firstName));

    std::printf("\nBatch Rename sheet on an album of %d linked photos in %d folders (best of %d)\n", n, (n + 99) / 100, kRuns);
    std::printf("%-48s %10s %10s %8s\n", "", "ours", "reference", "ratio");
    std::printf("%-48s %9.2fms %9.2fms %7.2fx\n", "sheet up, first photo seen through a link", ours.sheet * 1000,
                reference.sheet * 1000, ours.sheet / reference.sheet);
    std::printf("%-48s %9.2fms %9.2fms\n", "preview names the first file", ours.preview * 1000, reference.preview * 1000);
    return 0;
}
