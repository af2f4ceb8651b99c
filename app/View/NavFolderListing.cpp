#include "View/NavFolderListing.h"

#include "foundation/FileNames.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

void NavFolderListing::forget()
{
    m_namesChanged = m_namesChanged || !m_entries.isEmpty();
    m_entries.clear();
    m_photos.clear();
    m_names.clear();
}

void NavFolderListing::addPhoto(const QString &path)
{
    if (++m_names[path] == 1)
        m_photos.insert(path);
}

void NavFolderListing::dropPhoto(const QString &path)
{
    const auto it = m_names.find(path);
    if (it == m_names.end() || --*it > 0)
        return;
    m_names.erase(it);
    m_photos.remove(path);
}

NavFolderListing::Outcome NavFolderListing::read(const QString &folder, const QSet<QString> &extensions)
{
    m_lookedAt = 0;
    m_namesRead = 0;
    m_namesChanged = false;
    // What a name stood for holds for the same folder and the same kinds of photo only.
    if (folder != m_folder || extensions != m_extensions) {
        m_folder = folder;
        m_extensions = extensions;
        forget();
        m_namesChanged = true;
    }
    // Read by the names' bytes: a name that is not UTF-8 is a photo like any other.
    DIR *dir = ::opendir(kpv::encodeFileName(folder).constData());
    if (!dir) {
        if (errno != ENOENT && errno != ENOTDIR)
            return Outcome::Unreadable;
        forget();
        return Outcome::Missing;
    }
    const QString prefix = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
    const uint64_t read = ++m_reads;
    while (const dirent *d = ::readdir(dir)) {
        ++m_namesRead;
        if (d->d_name[0] == '.')
            continue;
        const QByteArray name = QByteArray::fromRawData(d->d_name, qsizetype(std::strlen(d->d_name)));
        const auto known = m_entries.find(name);
        // A name that still stands for the same kind of file is the photo it was, or no photo as
        // before: the folder tells the kind with the name. A link is looked at again (its target
        // may have changed), and so is an entry whose kind the folder does not tell, unless it is
        // the same photo file as before.
        if (known != m_entries.end() && known->type == d->d_type && d->d_type != DT_LNK &&
            (d->d_type != DT_UNKNOWN || (known->photo && known->inode == uint64_t(d->d_ino)))) {
            known->seen = read;
            continue;
        }
        Entry entry;
        entry.inode = uint64_t(d->d_ino);
        entry.type = d->d_type;
        entry.seen = read;
        const QString decoded = kpv::decodeFileName(name);
        entry.path = prefix + decoded;
        const qsizetype dot = decoded.lastIndexOf(QLatin1Char('.'));
        const bool photoName = dot > 0 && extensions.contains(decoded.mid(dot + 1).toLower());
        if (photoName && d->d_type == DT_REG) {
            entry.photo = true;
        } else if (photoName && (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN)) {
            ++m_lookedAt;
            struct stat st {};
            if (d->d_type == DT_UNKNOWN && ::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode))
                entry.type = DT_LNK;
            entry.photo = ::fstatat(::dirfd(dir), d->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
            // A link stands for the photo it leads to, named as the folder search names it: the
            // photo is listed once, whichever of its names a change was heard through.
            char target[PATH_MAX];
            if (entry.photo && entry.type == DT_LNK) {
                entry.photo = ::realpath(kpv::encodeFileName(entry.path).constData(), target) != nullptr;
                if (entry.photo)
                    entry.path = kpv::decodeFileName(QByteArray(target));
            }
        }
        const bool wasPhoto = known != m_entries.end() && known->photo;
        m_namesChanged = m_namesChanged || known == m_entries.end() || wasPhoto != entry.photo ||
                         (wasPhoto && known->path != entry.path);
        if (wasPhoto)
            dropPhoto(known->path);
        if (entry.photo)
            addPhoto(entry.path);
        if (known != m_entries.end())
            *known = std::move(entry);
        else
            m_entries.insert(QByteArray(d->d_name), std::move(entry));
    }
    ::closedir(dir);
    // The names not found this time went.
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->seen == read) {
            ++it;
            continue;
        }
        m_namesChanged = true;
        if (it->photo)
            dropPhoto(it->path);
        it = m_entries.erase(it);
    }
    return Outcome::Read;
}
