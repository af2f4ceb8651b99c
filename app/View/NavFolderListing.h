#pragma once

// The photos of one folder as the viewer last read it. A folder is read again whole when the
// watch cannot name what another program changed there (events dropped, a sub-folder come or
// gone): what each name stands for is kept, so that a read asks the file system only about the
// names that came since or now stand for another kind of file, never about every photo again.
// Display-free and main-thread only.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>

class NavFolderListing {
public:
    enum class Outcome {
        Read,       // the folder was read; photos() holds its photos
        Missing,    // no folder stands at the path (any more); photos() is empty
        Unreadable, // it cannot be read now (its rights taken away): what it holds is unknown
    };
    // Reads the folder (by its name's bytes) again. Its photos are its regular files, links
    // followed, whose extensions are among `extensions` (lower case), hidden ones left out, as
    // the folder search finds them. The photos read last stay as they were when it is unreadable.
    Outcome read(const QString &folder, const QSet<QString> &extensions);
    // Every photo's path (the folder, '/', its name decoded as file names are; for a link, the
    // path of the photo it leads to, with every link on the way resolved, as the folder search
    // lists it).
    const QSet<QString> &photos() const { return m_photos; }
    // Whether the last read found a name come or go, or stand for another kind of file.
    bool namesChanged() const { return m_namesChanged; }
    // How many of its entries the last read asked the file system about.
    int lookedAt() const { return m_lookedAt; }
    // How many names the last read went through.
    int namesRead() const { return m_namesRead; }

private:
    struct Entry {
        uint64_t inode = 0;
        unsigned char type = 0; // as the folder reports it (DT_REG, DT_LNK, DT_UNKNOWN, ...)
        bool photo = false;
        QString path;
        uint64_t seen = 0; // the read that last found it
    };
    void forget();
    // A photo found under one more name, or one fewer (a link and the photo it leads to).
    void addPhoto(const QString &path);
    void dropPhoto(const QString &path);
    QString m_folder;
    QSet<QString> m_extensions;
    QHash<QByteArray, Entry> m_entries;
    QSet<QString> m_photos;
    QHash<QString, int> m_names; // how many of the folder's names stand for each photo
    uint64_t m_reads = 0;
    int m_lookedAt = 0;
    int m_namesRead = 0;
    bool m_namesChanged = false;
};
