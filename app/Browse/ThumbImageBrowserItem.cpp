#include "Browse/ThumbImageBrowserItem.h"

#include "foundation/FileNames.h"
#include "imageio/FileAccess.h"

#include <cerrno>
#include <sys/stat.h>

#include <utility>

ThumbImageBrowserItem::ThumbImageBrowserItem(const LMPathString& filePath, const QDateTime& date)
    : m_filePath(filePath), m_fileModificationDate(date), m_hasDate(true)
{
    takeFileStamp();
    makeImageUID();
}

ThumbImageBrowserItem::ThumbImageBrowserItem(const LMPathString& filePath, DateSource dateSource)
    : m_filePath(filePath), m_dateSource(std::move(dateSource))
{
}

const QDateTime& ThumbImageBrowserItem::fileModificationDate() const
{
    if (!m_hasDate) {
        m_fileModificationDate = m_dateSource ? m_dateSource(m_filePath) : m_filePath.dateModified();
        takeFileStamp();
        m_hasDate = true;
        makeImageUID();
    }
    return m_fileModificationDate;
}

QString ThumbImageBrowserItem::imageUID() const
{
    fileModificationDate();
    return m_imageUID;
}

QString ThumbImageBrowserItem::imageVersion() const
{
    fileModificationDate();
    return m_imageVersion;
}

void ThumbImageBrowserItem::takeFileStamp() const
{
    m_fileStamp = fileStamp(m_filePath);
    m_hidden = !m_fileStamp.valid && errno != ENOENT && errno != ENOTDIR;
    const FileStamp& s = m_fileStamp;
    m_imageVersion =
        s.valid ? kpv::fileVersionText(s.device, s.inode, s.size, s.changedSecs, s.changedNsec) : QString();
}

void ThumbImageBrowserItem::markForLook(bool keepIfGone)
{
    if (!m_hasDate)
        return;
    // A look asked for by a report that tells of files gone wins over one that does not.
    m_keepIfGone = m_markedForLook ? m_keepIfGone && keepIfGone : keepIfGone;
    m_markedForLook = true;
}

ThumbImageBrowserItem::Change ThumbImageBrowserItem::lookAgain()
{
    if (!m_markedForLook && !m_hidden)
        return Change::None;
    m_markedForLook = false;
    // One stat tells both the date and which file stands at the path.
    struct stat st {};
    if (::stat(kpv::encodeFileName(m_filePath.path()).constData(), &st) != 0) {
        // A folder whose rights were taken away for a while hides its files, which are not gone
        // for that: the picture shown stays, and the file is looked at again when its cell is
        // next drawn (the rights may come back unheard: a folder that cannot be read cannot be
        // watched either).
        if (errno != ENOENT && errno != ENOTDIR) {
            m_hidden = true;
            return Change::None;
        }
        m_hidden = false;
        if (m_keepIfGone || !m_fileModificationDate.isValid())
            return Change::None;
        m_fileModificationDate = QDateTime();
        m_fileStamp = {};
        m_imageVersion.clear();
        makeImageUID();
        return Change::Dated;
    }
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(kpv::fileTimeMsecs(qint64(st.st_mtim.tv_sec), st.st_mtim.tv_nsec));
    const FileStamp stamp = fileStamp(st);
    const bool dated = now != m_fileModificationDate;
    // A file first seen hidden had no picture read of it: it is read now.
    const bool wasHidden = std::exchange(m_hidden, false);
    if (!dated && (m_fileStamp.valid ? stamp == m_fileStamp : !wasHidden))
        return Change::None;
    m_fileModificationDate = now;
    m_fileStamp = stamp;
    m_imageVersion = kpv::fileVersionText(stamp.device, stamp.inode, stamp.size, stamp.changedSecs, stamp.changedNsec);
    makeImageUID();
    return dated ? Change::Dated : Change::Replaced;
}

ThumbImageBrowserItem::FileStamp ThumbImageBrowserItem::fileStamp(const LMPathString& path)
{
    struct stat st {};
    if (::stat(kpv::encodeFileName(path.path()).constData(), &st) != 0)
        return {};
    return fileStamp(st);
}

ThumbImageBrowserItem::FileStamp ThumbImageBrowserItem::fileStamp(const struct stat& st)
{
    return {true, std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size),
            std::int64_t(st.st_ctim.tv_sec), std::int64_t(st.st_ctim.tv_nsec)};
}

void ThumbImageBrowserItem::makeImageUID() const
{
    m_imageUID = m_filePath.path() + (m_fileModificationDate.isValid() ? m_fileModificationDate.toString(Qt::ISODateWithMs) : QString());
}
