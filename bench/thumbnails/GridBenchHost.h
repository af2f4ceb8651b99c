#pragma once
// The window's side of the thumbnail grid for the grid's benchmarks: a 1600 x 1000 container, the
// folder's photos in `paths`, and nothing done for the commands the grid hands over.

#include "Browse/ThumbnailViewHost.h"
#include "appkit/View.h"

#include <QDateTime>
#include <QList>

#include <functional>
#include <optional>

class GridBenchHost : public ThumbnailViewHost {
public:
    kpv::View container{kpv::Rect(0, 0, 1600, 1000)};
    QList<LMPathString> paths;
    long mode = 4;
    // The one date every photo has, where the files' own dates would cost a look at each.
    std::optional<QDateTime> fixedDate;

    long showMode() const override { return mode; }
    void setShowMode(long m) override { mode = m; }
    kpv::View* containerViewByShowMode(long) const override { return const_cast<kpv::View*>(&container); }
    kpv::Window* window() const override { return nullptr; }
    QList<LMPathString> sortedFilePaths() const override { return paths; }
    QDateTime fileModificationDate(const LMPathString& path) const override
    {
        return fixedDate ? *fixedDate : path.dateModified();
    }
    std::size_t curFileIndex() const override { return 0; }
    bool isCurFileModifiedAndCannotOverwriteable() const override { return false; }
    void doNavCurFileToIndex(std::size_t, std::function<void(bool)> done) override
    {
        if (done)
            done(false);
    }
    void deleteFiles(const QList<LMPathString>&) override {}
    void sortFiles(long) override {}
    void revealFilesInFinder(const QList<LMPathString>&) override {}
    void tellFailure(const QString&) override {}
    void batchFiles(long, const QList<LMPathString>&) override {}
    void popUpContextMenu(const kpv::Event&, kpv::View*) override {}
};
