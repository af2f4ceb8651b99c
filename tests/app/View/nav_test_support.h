/*
 * Stands in for the decoder and the windows behind a NavigateController so that tests decide when
 * each step happens. The controller's loads are queued on FakeHost as operations and start only
 * when a test calls runLoads, which runs them, pumps the main run loop and then fires the blocks
 * waiting for a frame. FakeLoader and FakeHost count and record what they were asked in public
 * fields, which tests also set to steer their answers. From SetUp to TearDown the main run loop
 * runs on the fixture's manual clock, so timers fire only when a test advances it.
 */
#pragma once
// Shared set-up of the view-mode controller tests: a host that records what the controller asks of
// the windows, a loader that decodes nothing (images of the right sizes made in memory), paging
// views that only keep their geometry, and a controller over a model view on the manual clock.

#include "View/LMImageViewModel.h"
#include "View/NavGestureScrollFileSession.h"
#include "View/NavImageLoader.h"
#include "View/NavigateController.h"

#include "Model/LMBlockOperation.h"
#include "Model/LMData.h"
#include "Model/MainConfig.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "desktop/FakeWorkspaceServices.h"
#include "imageio/ImageSource.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

namespace navtest {

// One fixed moment, so every base information made in memory carries the same date whatever the
// clock or the file system says.
inline const QDateTime kFileDate = QDateTime::fromSecsSinceEpoch(1600000000);

// Base information for a path that need not exist: PNG type, the fixed date, orientation 1 and no
// properties. Type 8 is the fake's default for files that are no GIF; 4 marks a GIF.
inline LMFileImgBaseInfoPtr makeBaseInfo(const LMPathString &path, uint64_t amcmType = 8, double w = 1600,
                                         double h = 1200)
{
    return std::make_shared<LMFileImgBaseInfo>(path, QStringLiteral("public.png"), amcmType, kFileDate, QSizeF(w, h),
                                               1, QVariantMap());
}

inline LMImagePtr makeImage(uint64_t w, uint64_t h, LMFileImgBaseInfoPtr info)
{
    // One block of 4 bytes a pixel, matching the 32 bits a pixel and w * 4 bytes a row given
    // below; a 160 x 120 image holds a 76,800-byte block.
    auto block = LMData::create(w * h * 4);
    return std::make_shared<LMImage>(1u, 32u, w * 4, w, h, QList<LMDataBlock>{block}, std::move(info));
}

// Decodes nothing: answers images of each scale type's size for a 1600 x 1200 file. Files whose
// name contains "bad" have no base information; "gif" files are GIFs.
class FakeLoader : public NavImageLoader {
public:
    // Counts every call, including those for "bad" paths that answer null, since the count goes up
    // before the path is looked at.
    LMFileImgBaseInfoPtr loadImgBaseInfo(const LMPathString &path, const kpv::Operation *) const override
    {
        std::lock_guard lock(m_mutex);
        ++baseInfoLoads;
        // Matched anywhere in the path, so a folder whose name holds "bad" fails every file in it.
        if (path.path().contains(QStringLiteral("bad")))
            return nullptr;
        // GIF by extension alone, which overrides codecType; the type read from the bytes below
        // only sets the UTI.
        const uint64_t type = path.path().endsWith(QStringLiteral(".gif")) ? 4 : codecType;
        // A file on disk is described as the real loader does: its date and identity as read, its
        // type by its bytes.
        const kpv::FileIdentity identity = kpv::fileIdentity(path.path());
        // Only files that exist get an identity; the size stays 1600 x 1200 whatever the file
        // holds, while the date is the file's own.
        if (identity.isValid()) {
            const auto source = kpv::ImageSource::createWithFile(path.path());
            // A file the image source cannot open is still described, as a PNG.
            const QString uti = source ? source->type() : QStringLiteral("public.png");
            return std::make_shared<LMFileImgBaseInfo>(path, uti, type, path.dateModified(), QSizeF(1600, 1200), 1,
                                                       QVariantMap(), identity);
        }
        // No such file (the paths of makePaths): the fixed date and no identity.
        return makeBaseInfo(path, type);
    }
    LMImagePtr loadImage(const LMPathString &path, int type, LMFileImgBaseInfoPtr info, const kpv::Operation *,
                         int *equivalent, const FramesSoFarSink &framesSoFar) const override
    {
        // Recorded under the lock, so every call is in `loads`, including those that answer null.
        std::unique_lock lock(m_mutex);
        loads.push_back({path, type});
        // A type without an entry in equivalentFor reports 0.
        if (equivalent)
            *equivalent = equivalentFor.count(type) ? equivalentFor.at(type) : 0;
        // Even without base information, a path holding "Img_" gets a 4 x 4 picture with base
        // information of its own; the lower-case "img" of makePaths does not match.
        if (!info && path.path().contains(QStringLiteral("Img_")))
            return makeImage(4, 4, makeBaseInfo(path, 8, 4, 4));
        if (!info)
            return nullptr;
        // An entry in `sizes` wins over sizeFor, as in calcPreferredImageSizeForImageScaleType, so
        // the size asked for and the size loaded agree.
        const QSizeF size = sizes.count(type) ? sizes.at(type) : sizeFor(type, info);
        const auto w = uint64_t(size.width()), h = uint64_t(size.height());
        // An animation of gifFrames frames for the fit-in types, its frames told as they "decode".
        if (gifFrames > 1 && type >= 10 && info->AMCMImageType() == 4) {
            QList<LMDataBlock> frames;
            for (int f = 0; f < gifFrames; ++f)
                frames << LMData::create(w * h * 4);
            if (framesSoFar) {
                // The hook is copied while the lock is held and the lock is released before the
                // sink and the hook run, so either may call back into this loader without blocking
                // on the mutex, which is not recursive.
                const auto hook = afterFramesSoFar;
                lock.unlock();
                // Partial animations of 1, 2, 4, ... frames while the count stays below gifFrames:
                // with 5 frames the sink hears of 1, 2 and 4, then the whole 5 are answered; with
                // 2, only of 1.
                for (int count = 1; count < gifFrames; count *= 2) {
                    framesSoFar(std::make_shared<LMImage>(1u, 32u, w * 4, w, h, frames.mid(0, count), info));
                    if (hook)
                        hook(count);
                }
            }
            return std::make_shared<LMImage>(1u, 32u, w * 4, w, h, frames, info);
        }
        return makeImage(w, h, info);
    }
    // Counts every call; the new picture keeps the original base information, and fractional sizes
    // are cut to whole pixels (100.7 becomes 100).
    LMImagePtr resizeImage(const LMImagePtr &image, const QSizeF &toSize, const kpv::Operation *) const override
    {
        std::lock_guard lock(m_mutex);
        ++resizes;
        if (!image || toSize.isEmpty())
            return nullptr;
        return makeImage(uint64_t(toSize.width()), uint64_t(toSize.height()), image->originalImgBaseInfo());
    }
    // Files have no cached or stored thumbnail unless `storedThumbs` says so; `storedThumbsInCache`
    // keeps them in the desktop cache rather than in the files.
    LMImagePtr loadStoredSmallThumb(const LMPathString &, const LMFileImgBaseInfoPtr &info, const kpv::Operation *,
                                    bool inFileOnly) const override
    {
        std::lock_guard lock(m_mutex);
        ++storedThumbLookups;
        // With storedThumbsInCache set, a lookup limited to the file finds nothing while a general
        // lookup finds the 160 x 120 picture.
        return storedThumbs && info && !(inFileOnly && storedThumbsInCache) ? makeImage(160, 120, info) : nullptr;
    }
    // Files have no cached large thumbnail unless `storedLargeThumbs` says so.
    LMImagePtr loadStoredLargeThumb(const LMPathString &, const LMFileImgBaseInfoPtr &info,
                                    const kpv::Operation *) const override
    {
        std::lock_guard lock(m_mutex);
        ++storedLargeLookups;
        return storedLargeThumbs && info ? makeImage(256, 192, info) : nullptr;
    }
    // Same size rule as loadImage, so the preferred size matches what a load of that type answers.
    QSizeF calcPreferredImageSizeForImageScaleType(int type, const LMFileImgBaseInfoPtr &info,
                                                   int *equivalent) const override
    {
        std::lock_guard lock(m_mutex);
        if (equivalent)
            *equivalent = equivalentFor.count(type) ? equivalentFor.at(type) : 0;
        return sizes.count(type) ? sizes.at(type) : sizeFor(type, info);
    }
    // Every size counts as small enough for the small fit-in type.
    bool isSmallFitinTypeByCheckSize(const QSizeF &) const override { return true; }
    // Counts the parts asked for; none is decoded.
    LMImagePtr loadImageRegion(const LMPathString &, const LMFileImgBaseInfoPtr &, const QRect &, int,
                               const kpv::Operation *) const override
    {
        std::lock_guard lock(m_mutex);
        ++regionLoads;
        return nullptr;
    }

    // Types 1 to 7 halve the raw size at each step: 1 is full size, 5 is raw / 16, so 1600 x 1200
    // gives 100 x 75. Types 8 to 10 are fixed sizes, 11 is raw, anything else an empty size.
    // Without base information the raw size is 1600 x 1200.
    static QSizeF sizeFor(int type, const LMFileImgBaseInfoPtr &info)
    {
        const QSizeF raw = info ? info->rawFrameSize() : QSizeF(1600, 1200);
        switch (type) {
        case 8: return QSizeF(160, 120);
        case 9: return QSizeF(256, 192);
        case 10: return QSizeF(1024, 768);
        case 11: return raw;
        default: return type >= 1 && type <= 7 ? raw / double(1 << (type - 1)) : QSizeF();
        }
    }

    // One call to loadImage, in the order the calls came.
    struct Load {
        LMPathString path;
        int type;
    };
    // Guards the counters and `loads`, which are mutable so that the const overrides can write
    // them; the settings below are read under it, and tests change them between loads.
    mutable std::mutex m_mutex;
    mutable std::vector<Load> loads;
    uint64_t codecType = 8; // of the files that are no GIF (2: JPEG)
    mutable int baseInfoLoads = 0;
    mutable int resizes = 0;
    mutable int storedThumbLookups = 0;
    mutable int storedLargeLookups = 0;
    mutable int regionLoads = 0;
    bool storedThumbs = false;
    bool storedThumbsInCache = false;
    bool storedLargeThumbs = false;
    std::map<int, QSizeF> sizes; // sizes of scale types other than sizeFor's
    // The value each scale type reports through `equivalent`, in loadImage and in the size query
    // alike.
    std::map<int, int> equivalentFor;
    // GIFs load this many frames for the fit-in types; after telling each count of frames so far
    // (1, 2, 4, ...) the load runs afterFramesSoFar with that count, then answers the whole animation.
    int gifFrames = 1;
    std::function<void(int)> afterFramesSoFar;
};

class FakeHost : public NavigateControllerHost {
public:
    // Does not own the config; NavTest keeps it alive longer than the host.
    explicit FakeHost(MainConfig *config) : m_config(config) {}

    MainConfig *mainConfig() override { return m_config; }
    // Queued only: nothing starts an operation until runQueue.
    void addOperation(std::shared_ptr<kpv::Operation> op) override { queue.push_back(std::move(op)); }
    void performAfterImageViewFrame(std::function<void()> block) override { afterFrame.push_back(std::move(block)); }
    // The image view puts a frame on screen.
    void drawFrame()
    {
        // Moved out first so that a block asking for another frame lands in the fresh list and
        // runs at the next frame, not in this loop; clear makes the moved-from vector certainly
        // empty.
        auto blocks = std::move(afterFrame);
        afterFrame.clear();
        for (auto &b : blocks)
            b();
    }
    // Cancelled operations stay in the queue, and runQueue still calls start on them.
    void cancelAllOperations() override
    {
        ++cancelAllCount;
        for (auto &op : queue)
            op->cancel();
    }
    // Keys come back as they are, which is why tests compare alerts with "IDS_..." strings.
    QString localizedString(const QString &key) const override { return key; }
    QString resourcePath(const QString &name) const override { return QStringLiteral("/res/") + name; }
    int64_t showMode() const override { return mode; }
    // Each call is recorded in order, and showMode then answers the new mode.
    void setShowMode(int64_t m) override { setShowModeCalls.push_back(m); mode = m; }
    void registEquivalentResponder(NavigateController *, bool regist) override { registered = regist; }
    void setWindowTitle(const QString &t, const QString &represented) override { title = t; representedFile = represented; }
    void updateStatusInfo(const QString &text, bool waiting, int flag) override
    {
        statusText = text;
        statusWaiting = waiting;
        statusFlag = flag;
    }
    void updateStatusReason(const QString &reason) override { statusReason = reason; }
    void showPreviewStatus(bool, bool autoHide) override { statusShown = true; statusAutoHide = autoHide; }
    void hidePreviewStatus(bool, bool) override { statusShown = false; }
    void showNextPrev(bool, bool) override { arrowsShown = true; }
    void hideNextPrev(bool, bool) override { arrowsShown = false; }
    void setNavInfoContainerHidden(bool hidden) override { navInfoHidden = hidden; }
    qsizetype photoBinMaxVisibleItemCount() const override { return binMax; }
    qsizetype photoBinWholeVisibleItemCountOfCurPage() const override { return binPage; }
    void deleteCurFile() override { ++deleteCount; }
    kpv::WorkspaceServices *workspaceServices() override { return &workspace; }
    kpv::FakeWorkspaceServices workspace;
    void sortFiles(int64_t, bool force) override { sortForced = force; }
    void startSlideshow(const QList<NavSlideshowFile> &files, qsizetype index) override
    {
        slides = files;
        slideIndex = index;
    }

    // The rest answer what an application without those windows would.
    bool isWindowFullScreen() const override { return false; }
    void toggleFullScreen() override {}
    LMImageViewModel *miniWindowOpenGLView() override { return nullptr; }
    void updateMiniUI(int, int) override {}
    void writeImageToPasteboard(const QImage &) override {}
    void setPreviewStatusAutoHideInterval(double) override {}
    void showImageView(bool, bool) override {}
    void hideImageView(bool, bool) override {}
    void setFileImgBaseInfo(const LMFileImgBaseInfoPtr &, int64_t, bool) override {}
    NavArrowHit arrowHitTest(QPointF) const override { return NavArrowHit::None; }
    void setViewShadowImage(const LMImagePtr &) override {}
    void resetPhotoBinFiles() override {}
    void showSandboxAccessTips() override {}
    void hideSandboxAccessTips(bool) override {}
    void checkShowHideNavigationWindow() override {}
    bool curLoveIntroTipsShowStatus() const override { return false; }
    bool isFavoriteFile(const LMPathString &) const override { return false; }
    qsizetype favoriteFileCount() const override { return 0; }
    void stopFavorFileAnimationTimer() override {}
    bool fileExistsAtPath(const QString &path) const override { return QFileInfo::exists(path); }
    // The alert is answered with button 0 before this call returns.
    void beginAlertSheet(const QString &, const QString &, const QString &, const QString &, const QString &,
                         AlertDidEnd didEnd, kpv::AlertEscape) override
    {
        if (didEnd)
            didEnd(0);
    }
    // Every Save As panel is cancelled: no path and no format.
    void runSaveAsPanel(const QString &, const QString &, ReplaceWarning, SavePanelHandler handler) override
    {
        if (handler)
            handler(false, QString(), std::nullopt);
    }
    void printImage(const QImage &, const QString &) override {}
    void writeFileAndImageToPasteboard(const QString &, const QImage &) override {}
    QString temporaryDirectoryWithSubDir(const QString &, QString * = nullptr) const override { return {}; }
    void miniWindowDoBeforeRotate() override {}
    void shareFiles(const QList<NavSlideshowFile> &, int64_t) override {}
    void updateShareButtonUI(int64_t) override {}
    void switchPhotoBin() override {}
    // The batch rename ends at once, having renamed nothing.
    void beginBatchRename(const QList<LMPathString> &,
                          std::function<void(const QHash<LMPathString, LMPathString> &)> done) override
    {
        if (done)
            done({});
    }
    void beginBatchResizeOrConvert(bool, const QList<NavSlideshowFile> &, std::function<void()> done) override
    {
        if (done)
            done();
    }
    void beginDragFile(const QString &, const QImage &) override {}
    void addFavoriteFile(const LMPathString &, const LMFileImgBaseInfoPtr &, const QImage &) override {}
    void removeFavoriteFile(const LMPathString &) override {}
    QImage favoriteThumb(const LMPathString &, int *) const override { return {}; }
    QRectF favoriteBinRectInView() const override { return {}; }
    void beginAniFavorFile(bool) override {}
    void endAniFavorFile(bool) override {}
    void updateFavPhotoBoxUI() override {}
    void showFavorSnapshot(const QImage &, int) override {}
    void updateFavorSnapshot(const QRectF &, double) override {}
    void removeFavorSnapshot() override {}

    // Runs every queued operation that was not cancelled, highest priority first and in the order
    // added within a priority, then delivers their results on the main loop and draws a frame of
    // the view, until the loads that waited for it have run too.
    void runQueue(NavigateController &)
    {
        // At most four rounds, ending early once nothing is queued and no block waits for a frame;
        // work queued by a result or a frame block is run in the next round, and work that keeps
        // queuing more is cut off after the fourth.
        for (int round = 0; round < 4 && (!queue.empty() || !afterFrame.empty()); ++round) {
            // A stable sort keeps the order of addition among equal priorities.
            std::stable_sort(queue.begin(), queue.end(),
                             [](const auto &a, const auto &b) { return a->queuePriority() > b->queuePriority(); });
            // Operations added while these start wait for the next round.
            auto ops = std::move(queue);
            queue.clear();
            // As a queue runs them: the first whose dependencies have finished, then the rest.
            while (!ops.empty()) {
                // When none is ready, the first is started all the same, so each pass starts one
                // and the loop always ends after as many starts as there were operations.
                auto next = std::find_if(ops.begin(), ops.end(), [](const auto &op) { return op->isReady(); });
                if (next == ops.end())
                    next = ops.begin();
                const auto op = *next;
                ops.erase(next);
                op->start();
            }
            // Delivers what the operations posted to the main loop, before the frame whose blocks
            // may depend on those results.
            kpv::RunLoop::main().runOnce();
            drawFrame();
        }
    }

    MainConfig *m_config;
    std::vector<std::shared_ptr<kpv::Operation>> queue;
    std::vector<std::function<void()>> afterFrame;
    int cancelAllCount = 0;
    // The view mode, until a test or the controller sets another.
    int64_t mode = NavShowModeView;
    std::vector<int64_t> setShowModeCalls;
    bool registered = false;
    QString title, representedFile;
    QString statusText;
    QString statusReason;
    bool statusWaiting = false;
    int statusFlag = 0;
    bool statusShown = false;
    bool statusAutoHide = false;
    bool arrowsShown = false;
    bool navInfoHidden = false;
    qsizetype binMax = 40;
    qsizetype binPage = 0;
    int deleteCount = 0;
    bool sortForced = false;
    QList<NavSlideshowFile> slides;
    // -1 until startSlideshow is called.
    qsizetype slideIndex = -1;
};

// Records the notifications one sender posts, with their user information.
class Recorder {
public:
    explicit Recorder(const void *sender)
    {
        // The Recorder itself is the observer key and the lambda captures it, which is why the
        // destructor must remove it: the center would otherwise call into a destroyed object.
        kpv::NotificationCenter::defaultCenter().addObserver(this, QString(), sender, [this](const kpv::Notification &n) {
            names << n.name;
            infos << n.userInfo;
        });
    }
    ~Recorder() { kpv::NotificationCenter::defaultCenter().removeObserver(this); }
    int count(const char *name) const { return int(names.count(QString::fromLatin1(name))); }
    // Both lists are cleared together, so the index of a name in `names` stays the index of its
    // user information in `infos`.
    void clear()
    {
        names.clear();
        infos.clear();
    }
    QStringList names;
    QList<QVariantMap> infos;
};

inline QList<LMPathString> makePaths(int n, const QString &ext = QStringLiteral(".jpg"))
{
    QList<LMPathString> out;
    for (int i = 0; i < n; ++i)
        out << LMPathString(QStringLiteral("/nonexistent/photos/img%1%2").arg(i, 3, 10, QChar('0')).arg(ext), false);
    return out;
}

class NavTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before anything is built, so timers that the controller schedules run on the manual
        // clock from the start.
        kpv::RunLoop::main().setClock(&clock);
        // The defaults live in the temporary folder and go with it, leaving the user's own
        // settings alone.
        defaults = std::make_unique<kpv::UserDefaults>(dir.filePath(QStringLiteral("defaults.plist")));
        config = std::make_unique<MainConfig>(*defaults);
        host = std::make_unique<FakeHost>(config.get());
        // The view bounds are set before the controller is made on this view.
        view.setViewBounds(QRectF(0, 0, 800, 600));
        controller = std::make_unique<NavigateController>(&view, host.get(), &loader);
        controller->awakeFromNib();
    }
    void TearDown() override
    {
        // The controller goes first, then one run of the main loop delivers what it posted while
        // going, then the clock is detached, because `clock` is destroyed with the fixture.
        controller.reset();
        kpv::RunLoop::main().runOnce();
        kpv::RunLoop::main().setClock(nullptr);
    }
    // Opens `n` files (no folder search: the chosen paths are the files) and shows the first.
    void open(int n, const QString &ext = QStringLiteral(".jpg"))
    {
        paths = makePaths(n, ext);
        // No folders: only these paths are listed. Their loads are queued, not run, until
        // runLoads.
        controller->openFilePaths(paths, {}, false);
    }
    void runLoads() { host->runQueue(*controller); }

    kpv::ManualClock clock;
    QTemporaryDir dir;
    std::unique_ptr<kpv::UserDefaults> defaults;
    std::unique_ptr<MainConfig> config;
    std::unique_ptr<FakeHost> host;
    FakeLoader loader;
    LMImageViewModel view;
    // Declared last so it is destroyed first: it holds pointers to the view, the host and the
    // loader declared above it.
    std::unique_ptr<NavigateController> controller;
    QList<LMPathString> paths;
};

} // namespace navtest
