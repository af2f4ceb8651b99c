#pragma once
// Tells when other programs change watched folders (a file added, removed, renamed or written and
// closed) or watched files (written over). The kernel reports the changes; nothing is polled, so a watched folder of
// any size costs nothing while it is quiet. A burst of changes (a copy of many files, a program
// writing a file in pieces) is reported once, after the folder has been quiet for a moment (or,
// while changes keep coming, once a second), on the main run loop's clock, with the names that
// changed in each folder wherever the kernel gave them.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kpv {

class Timer;

class FolderWatcher {
public:
    // What changed since the last report.
    struct Changes {
        QStringList folders; // the watched folders that changed
        QStringList files;   // the watched files that changed
        // For a changed folder whose changes the kernel named: the names in it (as file names are
        // decoded) that came, went, were renamed, written or had their attributes changed. A
        // changed folder without an entry here must be looked through whole: the kernel dropped
        // events, the folder itself went, moved or had its rights changed, a folder in it came
        // or went, or too many names changed at once for a look at each to be the cheaper.
        QHash<QString, QSet<QString>> names;
        // The paths of the named changes (the folder, '/', the name), and the changed folders to
        // look through whole.
        QSet<QString> namedPaths() const;
        QSet<QString> wholeFolders() const;
    };
    // Called on the main thread with the watched folders and files that changed since the last call.
    using Handler = std::function<void(const QStringList& folders, const QStringList& files)>;
    using ChangesHandler = std::function<void(const Changes& changes)>;

    explicit FolderWatcher(Handler handler, double settleSeconds = 0.2);
    explicit FolderWatcher(ChangesHandler handler, double settleSeconds = 0.2);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Watches exactly these folders and files from now on (those gone are dropped).
    void watch(const QStringList& folders, const QStringList& files);
    QStringList watchedFolders() const;
    QStringList watchedFiles() const;

private:
    struct Kernel;
    bool addWatch(const QString& path, bool folder);
    void removeWatch(const QString& path);
    void readEvents();
    // `name`: what changed in a folder; empty when the folder must be looked through whole.
    void changed(const QString& path, bool folder, const QString& name = {});
    void report();

    ChangesHandler m_handler;
    double m_settleSeconds;
    std::unique_ptr<Kernel> m_kernel;
    std::shared_ptr<Timer> m_settle;
    QSet<QString> m_folders, m_files;
    QSet<QString> m_changedFolders, m_changedFiles;
    QHash<QString, QSet<QString>> m_changedNames; // of the changed folders not to be looked through whole
    QSet<QString> m_wholeFolders;
    double m_firstUnreported = -1; // when the first change not yet reported came; -1: none
};

} // namespace kpv
