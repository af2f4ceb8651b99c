#pragma once

// The batch rename run: every file of the list gets the base name, a running number and its own
// extension, in its own folder. A number whose name is taken by a file outside the list is
// skipped, also when that file appears while the run goes; a file of the list that stands on an
// earlier file's new name is first moved aside to a free name. Nothing is ever overwritten. A photo
// is renamed by every name the folders shown show it by: its own, when it lies there, and each
// link there that leads to it, beside the link, which goes on leading to the photo under its new
// name. A photo outside those folders that such a link leads to keeps its name. Runs on a worker
// thread.

#include "Model/LMPathString.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace kpv {
class Operation;
}

// The folders whose photos a list shows (with their sub-folders' when `withSubFolders`); none for
// a list of files chosen one by one. `extensions`: those of the names the folders' photos are
// listed by (any name when none).
struct BatchRenameShownFolders {
    QStringList folders;
    bool withSubFolders = false;
    QStringList extensions;
};

class BatchRenameWorker {
public:
    static constexpr int kFinished = 0;
    static constexpr int kCancelled = -2;

    using RenameMap = QHash<LMPathString, LMPathString>;
    using ProgressBlock = std::function<void(qint64 done)>;
    using ShownFolders = BatchRenameShownFolders;

    // The base name as used: spaces and tabs trimmed at both ends.
    static QString trimmedNameBase(const QString &text);
    // Whether a trimmed base can name files: not empty, no "/" or NUL, not starting with ".".
    static bool isUsableNameBase(const QString &trimmedBase);
    // "base" + number + "." + the old name's extension (letter case kept); no point without one.
    static QString newFileName(const QString &oldFileName, const QString &nameBase, qint64 number);

    // The path of the name a photo of the list is renamed by first: a link in `shown` that leads to it, when
    // the photo lies outside those folders; its own otherwise. For a photo outside them every
    // name of those folders (and sub-folders) is looked at: a worker thread's job on a large
    // tree, which `operation` may cancel.
    static QString firstShownFilePath(const LMPathString &photo, const ShownFolders &shown,
                                      const kpv::Operation *operation = nullptr);
    // The number a run gives the name at `first` (the first of the list): from 1, a number whose
    // new name a file outside the list holds in its folder is passed over, as the run passes it;
    // a file of `list` holding it is moved aside by the run, so that number stays.
    static qint64 firstNumberFor(const LMPathString &first, const QString &nameBase, const QList<LMPathString> &list);
    // Whether the photo is renamed by its own name first, known without looking through the
    // folders shown: none are shown, or the photo lies in one of them.
    static bool isRenamedByOwnNameFirst(const LMPathString &photo, const ShownFolders &shown);

    // The run: kCancelled when a cancel left files undone, else kFinished. Renames done (also
    // files moved aside before a cancel) go to *outRenamedFilePaths, by the names renamed (a
    // link's among them), files that could not be moved or links that could not be made to lead
    // to their photo to *outFailedFilePaths and, when asked, why each one could not to
    // *outFailureReasons (in the same order). `progress` counts the photos of the list done; how
    // many names they have in all goes to *outNameCount.
    static int renameFilesOnThread(const QList<LMPathString> &srcFilePaths, const QString &newNameBaseString,
                                   RenameMap *outRenamedFilePaths, QList<LMPathString> *outFailedFilePaths,
                                   const kpv::Operation *operation, const ProgressBlock &progress = {},
                                   QStringList *outFailureReasons = nullptr, const ShownFolders &shown = {},
                                   qsizetype *outNameCount = nullptr);
};
