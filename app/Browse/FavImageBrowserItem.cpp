/*
 * Keeps a favourite's browser identifier in step with its file on disk. The constructor reads the
 * file's identity once and builds the identifier from the path and the modification time.
 * updateForFileModified and refreshIfFileChanged both end in updateForFile, which resets the base
 * info, remakes the identifier and keeps the last valid identity. refreshIfFileChanged looks at
 * the file once and resets only when the identifier would differ or the file was replaced.
 */
#include "Browse/FavImageBrowserItem.h"

#include "foundation/FileNames.h"

// m_imageUID is built from m_fileIdentity, which the class declares first, so it is set before
// use; reordering the fields would break this.
FavImageBrowserItem::FavImageBrowserItem(const LMPathString& filePath, const FavImageBrowserItem* src)
    : FavoriteFileInfo(filePath, src), m_fileIdentity(kpv::fileIdentity(filePath.path())),
      m_imageUID(makeImageUID(filePath, m_fileIdentity)),
      m_uidDated(m_fileIdentity.isValid() && !filePath.isMemoryFilePathString()),
      m_folder(LMPathString::stringByDeletingLastPathComponent(filePath.path()))
{
}

std::shared_ptr<FavImageBrowserItem> FavImageBrowserItem::create(const LMPathString& filePath,
                                                                 const FavImageBrowserItem* src)
{
    if (filePath.isEmpty())
        return nullptr;
    return std::make_shared<FavImageBrowserItem>(filePath, src);
}

void FavImageBrowserItem::updateForFileModified()
{
    updateForFile(kpv::fileIdentity(filePath().path()));
}

void FavImageBrowserItem::updateForFile(const kpv::FileIdentity& now)
{
    FavoriteFileInfo::updateForFileModified();
    m_imageUID = makeImageUID(filePath(), now);
    m_uidDated = now.isValid() && !filePath().isMemoryFilePathString();
    // When the file is gone, the last identity seen is kept rather than cleared.
    if (now.isValid())
        m_fileIdentity = now;
}

bool FavImageBrowserItem::refreshIfFileChanged()
{
    // One look at the file answers both questions: its date for the identifier, and whether it
    // is still the version that was read.
    m_markedForLook = false;
    const kpv::FileIdentity now = kpv::fileIdentity(filePath().path());
    // The same version as the identifier's: nothing to make again (a date's text costs a look
    // at the time zone).
    if (m_uidDated && now.isValid() && !m_fileIdentity.changedSince(now))
        return false;
    // Replaced means both identities are valid and differ, even when the modification date is
    // unchanged.
    const bool replaced = now.isValid() && m_fileIdentity.isValid() && m_fileIdentity.changedSince(now);
    // For example, a file that stays gone keeps the bare-path identifier, so nothing is reset.
    if (makeImageUID(filePath(), now) == m_imageUID && !replaced)
        return false;
    updateForFile(now);
    return true;
}

QString FavImageBrowserItem::makeImageUID(const LMPathString& path, const kpv::FileIdentity& id)
{
    // For a vanished file or a memory path, the identifier is the path alone.
    if (!id.isValid() || path.isMemoryFilePathString())
        return path.path();
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(kpv::fileTimeMsecs(id.modifiedSecs, long(id.modifiedNsec)));
    return path.path() + date.toString(Qt::ISODateWithMs);
}

QString FavImageBrowserItem::imageVersion() const
{
    const kpv::FileIdentity& id = m_fileIdentity;
    return id.isValid() ? kpv::fileVersionText(id.device, id.inode, id.size, id.changedSecs, id.changedNsec)
                        : QString();
}
