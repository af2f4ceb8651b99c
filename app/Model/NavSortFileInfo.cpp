#include "Model/NavSortFileInfo.h"

#include "foundation/FileNames.h"

#include <QTimeZone>

#include <optional>

#include <sys/stat.h>

namespace {

// The file's modification time in milliseconds since 1970; none when it cannot be read.
std::optional<qint64> readMsecs(const LMPathString &path)
{
    struct stat st {};
    if (path.path().isEmpty() || path.isMemoryFilePathString() ||
        ::stat(kpv::encodeFileName(path.path()).constData(), &st) != 0)
        return std::nullopt;
    return kpv::fileTimeMsecs(qint64(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
}

QDateTime dateOf(const std::optional<qint64> &msecs)
{
    return msecs ? QDateTime::fromMSecsSinceEpoch(*msecs) : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
}

} // namespace

QDateTime NavSortFileInfo::fileModificationDate()
{
    std::lock_guard lock(m_lock);
    if (!m_hasDate) {
        m_date = dateOf(readMsecs(m_filePath));
        m_msecs = m_date.toMSecsSinceEpoch();
        m_hasDate = true;
    }
    return m_date;
}

bool NavSortFileInfo::refreshFileModificationDate()
{
    std::lock_guard lock(m_lock);
    if (!m_hasDate)
        return false;
    // Compared as a time first: a date is made only of a time that changed (making one asks for
    // the time zone, and every photo of a folder is asked about at each change there).
    // A file no longer there keeps its date, and with it its place: it leaves the list once it is
    // known to be gone, and the photo shown, waiting to be found under a new name, stays where
    // it stood in date order instead of going to the first place as a file of 1970.
    const std::optional<qint64> msecs = readMsecs(m_filePath);
    if (!msecs || *msecs == m_msecs)
        return false;
    m_date = dateOf(msecs);
    m_msecs = m_date.toMSecsSinceEpoch();
    return true;
}

void NavSortFileInfo::setFileModificationDate(const QDateTime &date)
{
    std::lock_guard lock(m_lock);
    // An invalid date forgets the held one, so the next request reads the file again.
    m_date = date;
    m_hasDate = date.isValid();
    m_msecs = m_hasDate ? date.toMSecsSinceEpoch() : 0;
}

bool NavSortFileInfo::hasFileModificationDate() const
{
    std::lock_guard lock(m_lock);
    return m_hasDate;
}
