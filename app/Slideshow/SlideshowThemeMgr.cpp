/*
 * Finds slideshow themes by reading a catalogue file from a bundled folder and from a per-user
 * folder, on a background queue, and keeps the merged list for lookup. startLoad queues one load
 * that reads both folders, swaps the results into the shared fields under m_lock, then posts
 * DidLoadSlideshowThemesNotification on the main thread. The query methods copy from those fields
 * under the same lock, so they may be called from any thread while a load runs. uninit cancels and
 * waits for pending loads, and the destructor calls it.
 */
#include "Slideshow/SlideshowThemeMgr.h"

#include "Slideshow/SlideshowNotifications.h"

#include "foundation/Bundle.h"
#include "foundation/FileHelpers.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "foundation/RunLoop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Empty when the bundle has no catalogue resource, which makes the load skip the bundled folder.
QString defaultBundleFolder()
{
    const QString catalogue = kpv::Bundle::mainBundle().pathForResource(
        QStringLiteral("SSThemes/") + QLatin1String(SlideshowThemeMgr::kCatalogueName));
    return catalogue.isEmpty() ? QString() : QFileInfo(catalogue).absolutePath();
}

// Empty when the platform gives no writable app data location, which makes the load skip the user
// folder.
QString defaultUserFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return data.isEmpty() ? QString() : data + QStringLiteral("/themesContents");
}

} // namespace

SlideshowThemeMgr::SlideshowThemeMgr(MainConfig* mainConfig)
    : m_mainConfig(mainConfig)
    , m_bundleFolder(defaultBundleFolder())
    , m_userFolder(defaultUserFolder())
    , m_queue(std::make_unique<kpv::OperationQueue>())
{
    m_queue->setName(QStringLiteral("SlideshowThemeMgr"));
    // One operation at a time, so loads queued back to back finish in the order they were started.
    m_queue->setMaxConcurrentOperationCount(1);
}

SlideshowThemeMgr::~SlideshowThemeMgr()
{
    uninit();
}

// Only loads started afterwards see the new folders, because startLoad copies them into each
// operation.
void SlideshowThemeMgr::setThemeFolders(const QString& bundleFolder, const QString& userFolder)
{
    m_bundleFolder = bundleFolder;
    m_userFolder = userFolder;
}

void SlideshowThemeMgr::loadCatalogueFolder(const QString& folder, std::vector<SlideshowTheme>* themes,
                                            QStringList* problems)
{
    // An unset folder or an absent catalogue is not a problem: the folder simply adds no themes.
    if (folder.isEmpty())
        return;
    const QString path = folder + QLatin1Char('/') + QLatin1String(kCatalogueName);
    QFile file(path);
    if (!file.exists())
        return;
    // A pipe where a catalogue belongs is refused unread: the load would wait on it for good, with
    // no theme offered meanwhile.
    if (QString why; !kpv::openRegularFileToRead(path, &file, &why)) {
        problems->append(QStringLiteral("%1: %2").arg(path, why));
        return;
    }
    // Read one byte past the cap so that an oversized file is refused rather than cut short.
    const QByteArray bytes = file.read(4 * 1024 * 1024 + 1);
    if (bytes.trimmed().isEmpty())
        return; // an empty catalogue lists no themes
    SlideshowThemeCatalogue catalogue;
    QString error;
    if (!parseSlideshowThemeCatalogue(bytes, QFileInfo(path).absolutePath(), &catalogue, &error)) {
        problems->append(QStringLiteral("%1: %2").arg(path, error));
        return;
    }
    // Entries the parser skipped are reported, but the catalogue's other themes are still kept.
    for (const QString& s : catalogue.skipped)
        problems->append(QStringLiteral("%1: %2").arg(path, s));
    for (SlideshowTheme& t : catalogue.themes)
        themes->push_back(std::move(t));
}

void SlideshowThemeMgr::startLoad()
{
    // uninit (also run by the destructor) waits for this operation, so the manager outlives it.
    struct LoadOperation : kpv::Operation {
        SlideshowThemeMgr* mgr;
        QString bundle, user;
        void main() override
        {
            std::vector<SlideshowTheme> themes;
            QStringList problems;
            loadCatalogueFolder(bundle, &themes, &problems);
            // A cancelled load leaves the previous themes, problems and loaded flag untouched and
            // posts nothing.
            if (isCancelled())
                return;
            loadCatalogueFolder(user, &themes, &problems);
            if (isCancelled())
                return;
            {
                // The bundle's themes come first, so themeByID finds a bundled theme before a user
                // theme with the same IDs.
                std::lock_guard lock(mgr->m_lock);
                mgr->m_themes = std::move(themes);
                mgr->m_problems = std::move(problems);
                mgr->m_loaded = true;
            }
            // Posted after the lock is released, so observers can call the lock-taking queries at
            // once.
            kpv::RunLoop::performOnMainThread(
                [] { kpv::NotificationCenter::defaultCenter().postNotification(DidLoadSlideshowThemesNotification); },
                false);
        }
    };
    auto load = std::make_shared<LoadOperation>();
    load->mgr = this;
    load->bundle = m_bundleFolder;
    load->user = m_userFolder;
    m_queue->addOperation(load);
}

void SlideshowThemeMgr::uninit()
{
    // This guard lets uninit run more than once, including again from the destructor.
    if (!m_queue)
        return;
    m_queue->cancelAllOperations();
    m_queue->waitUntilAllOperationsAreFinished();
}

void SlideshowThemeMgr::waitUntilLoadFinished()
{
    // Blocks without cancelling, so the queued load runs to completion first.
    m_queue->waitUntilAllOperationsAreFinished();
}

bool SlideshowThemeMgr::isLoaded() const
{
    std::lock_guard lock(m_lock);
    // Stays true once any load has finished, even while a later load is still running.
    return m_loaded;
}

std::vector<SlideshowTheme> SlideshowThemeMgr::themes() const
{
    std::lock_guard lock(m_lock);
    return m_themes;
}

// Returns copies in catalogue order, bundle first.
std::vector<SlideshowTheme> SlideshowThemeMgr::themesOfType(SlideshowTheme::Type type) const
{
    std::lock_guard lock(m_lock);
    std::vector<SlideshowTheme> out;
    for (const SlideshowTheme& t : m_themes)
        if (t.type == type)
            out.push_back(t);
    return out;
}

std::optional<SlideshowTheme> SlideshowThemeMgr::themeByID(qint64 themeID, qint64 groupID) const
{
    std::lock_guard lock(m_lock);
    for (const SlideshowTheme& t : m_themes)
        if (t.themeID == themeID && t.groupID == groupID)
            return t;
    return std::nullopt;
}

QStringList SlideshowThemeMgr::loadProblems() const
{
    std::lock_guard lock(m_lock);
    return m_problems;
}
