/*
 * Puts a host view into a container and runs a 3D slideshow player inside it. The player is
 * started either all at once with start(), or with beginStart() followed by one continueStart()
 * call per step. While it starts, the player lives in m_starting and the host is hidden. It moves
 * to m_player only when the start succeeds, and pause, resume, resize and pictureOnScreen act only
 * on m_player. HostView reports its size changes to hostResized(). m_hostGuard records whether the
 * container has already deleted the host.
 */
#include "Slideshow/SlideshowDovePresenter.h"

#include "appkit/OpenGLView.h"
#include "appkit/View.h"

#include "foundation/FileHelpers.h"

#include <QFile>

namespace {
// Upper bound on the parameter file, 1 << 20 = 1048576 bytes; the read below is capped to the same
// bound.
constexpr qint64 kMaxParamFileBytes = 1 << 20;
}

// The view the engine draws in; it tells the presenter when the slideshow's size changes.
class SlideshowDovePresenter::HostView : public kpv::View {
public:
    HostView(const kpv::Rect& frame, SlideshowDovePresenter& presenter) : kpv::View(frame), m_presenter(presenter) {}
    void setFrame(const kpv::Rect& frame) override
    {
        // The old size is compared after setFrame so that a pure move does not resize the player.
        const kpv::Size before = bounds().size;
        kpv::View::setFrame(frame);
        if (!(bounds().size == before))
            m_presenter.hostResized();
    }

private:
    SlideshowDovePresenter& m_presenter;
};

SlideshowDovePresenter::SlideshowDovePresenter(kpv::View* container, kpv::View* above)
    : m_host(new HostView(container ? container->bounds() : kpv::Rect(), *this))
{
    // The host follows the container's size, and each change arrives through HostView::setFrame.
    m_host->setAutoresizingMask(kpv::ViewWidthSizable | kpv::ViewHeightSizable);
    // The QPointer turns null if the widget is destroyed with its container; hostView() and the
    // destructor test it.
    m_hostGuard = m_host->widget();
    if (!container) {
        return;
    }
    // `above` is honoured only when it is a direct subview of the container; otherwise the host is
    // added with no position given.
    if (above && above->superview() == container)
        container->addSubview(m_host, false, above);
    else
        container->addSubview(m_host);
}

SlideshowDovePresenter::~SlideshowDovePresenter()
{
    // The engine lets go of its layer in the host before the host goes.
    m_starting.reset();
    // Both players go before the host, the one still starting first.
    m_player.reset();
    // A null guard means the container already deleted the host, so deleting it here again must
    // not happen.
    if (!m_hostGuard)
        return; // deleted with the container
    if (m_host->superview())
        m_host->removeFromSuperview(); // hands ownership back
    delete m_host;
}

bool SlideshowDovePresenter::loadThemeParam(const SlideshowTheme& theme, SlideshowThemeParam* param, QString* error)
{
    // A pipe where the file belongs in a theme folder of the user's is refused unread: it would
    // hold the window for good.
    QFile file;
    if (QString why; !kpv::openRegularFileToRead(theme.paramFile, &file, &why)) {
        if (error)
            *error = why;
        return false;
    }
    // The size is checked before any read, so an oversized file is refused without loading it.
    if (file.size() > kMaxParamFileBytes) {
        if (error)
            *error = QStringLiteral("the parameter file is too large");
        return false;
    }
    return parseSlideshowThemeParam(file.read(kMaxParamFileBytes), param, error);
}

std::size_t SlideshowDovePresenter::photoCount(const SlideshowThemeParam& param)
{
    // Counts every mesh name in every group, e.g. groups of 3 and 2 names give 5, including names
    // the scene may lack, which the player skips.
    std::size_t n = 0;
    for (const QStringList& group : param.maskGroups)
        n += std::size_t(group.size());
    return n;
}

bool SlideshowDovePresenter::start(const SlideshowTheme& theme, const SlideshowThemeParam& param,
                                   SlideshowPlayerDove::SlideSource source, QString* error,
                                   std::shared_ptr<Dove::ZephraSceneFile> scene)
{
    if (!beginStart(theme, param, std::move(source), error, std::move(scene)))
        return false;
    SlideshowPlayerDove::StartProgress progress = SlideshowPlayerDove::StartProgress::Going;
    // Runs every step in a row on this call, so the window gets no turn until the start ends.
    while (progress == SlideshowPlayerDove::StartProgress::Going)
        progress = continueStart(error);
    return progress == SlideshowPlayerDove::StartProgress::Started;
}

bool SlideshowDovePresenter::beginStart(const SlideshowTheme& theme, const SlideshowThemeParam& param,
                                        SlideshowPlayerDove::SlideSource source, QString* error,
                                        std::shared_ptr<Dove::ZephraSceneFile> scene)
{
    // Any earlier player, started or half started, is torn down before a new one is built.
    m_starting.reset();
    m_player.reset();
    if (!hostView()) {
        if (error)
            *error = QStringLiteral("the slideshow has no view to draw in");
        return false;
    }
    m_starting = std::make_unique<SlideshowPlayerDove>(theme, param);
    m_starting->setSlideSource(std::move(source));
    m_starting->setScene(std::move(scene));
    // Out of sight until the scene is whole: a frame drawn between two steps would show cards
    // without their photos.
    m_host->setHidden(true);
    // Kept so that continueStart can tell whether the host changed size during the start.
    m_startBounds = m_host->bounds();
    // Each side is at least 1 pixel, so an empty 0×0 host starts the player at 1×1.
    m_starting->beginStart(m_host, unsigned(std::max(1.0, m_startBounds.width())),
                           unsigned(std::max(1.0, m_startBounds.height())));
    return true;
}

SlideshowPlayerDove::StartProgress SlideshowDovePresenter::continueStart(QString* error)
{
    // Once the start is over, further calls only report its outcome: Started while a player
    // exists, Failed otherwise.
    if (!m_starting)
        return m_player ? SlideshowPlayerDove::StartProgress::Started : SlideshowPlayerDove::StartProgress::Failed;
    const SlideshowPlayerDove::StartProgress progress = m_starting->continueStart();
    if (progress == SlideshowPlayerDove::StartProgress::Failed) {
        if (error)
            *error = m_starting->lastError();
        // A failed player is dropped entirely and the host is shown again, empty.
        m_starting.reset();
        if (kpv::View* host = hostView())
            host->setHidden(false);
    } else if (progress == SlideshowPlayerDove::StartProgress::Started) {
        m_player = std::move(m_starting);
        if (kpv::View* host = hostView()) {
            host->setHidden(false);
            // The window may have changed its size while the theme started.
            if (host->bounds().size != m_startBounds.size)
                hostResized();
        }
    }
    return progress;
}

// Null once the container has deleted the host; callers must check it before use.
kpv::View* SlideshowDovePresenter::hostView() const { return m_hostGuard ? m_host : nullptr; }

QImage SlideshowDovePresenter::pictureOnScreen() const
{
    kpv::View* host = hostView();
    // Returns a null image while starting, when no player exists, or when the host is gone or
    // hidden.
    if (!m_player || !m_player->isStarted() || !host || host->isHidden())
        return {};
    // The engine draws in an OpenGL view of its own inside the host.
    for (kpv::View* view : host->subviews())
        if (auto* layer = dynamic_cast<kpv::OpenGLView*>(view); layer && !layer->isHidden())
            return layer->grabFramebuffer();
    return {};
}

void SlideshowDovePresenter::hostResized()
{
    if (!m_player)
        return;
    const kpv::Rect b = m_host->bounds();
    // The same 1-pixel floor as at the start keeps a collapsed host from passing zero sizes to the
    // player.
    m_player->resize(unsigned(std::max(1.0, b.width())), unsigned(std::max(1.0, b.height())));
}

void SlideshowDovePresenter::pause()
{
    if (m_player)
        m_player->pause();
}

void SlideshowDovePresenter::resume()
{
    if (m_player)
        m_player->resume();
}
