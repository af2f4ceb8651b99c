/*
 * Fades a wrapped view in and out, and sets or restores its alpha, through one fade helper whose
 * completion runs only while the proxy lives. Show, hide and alpha changes each raise a flag while
 * their fade runs, and later calls read those flags to skip or restart work. A single auto-hide
 * timer turns a finished show, or a delayed hide, into an immediate hide. A restore timer brings
 * the alpha back to a remembered value after the same interval. The optional delegate hears the
 * begin and end of each show and hide.
 */
#include "Kit/LMFadeShowProxy.h"

LMFadeShowProxy::LMFadeShowProxy(kpv::View* object, bool hide) : m_object(object)
{
    // A hidden start is also fully transparent, so the first show fades from 0 rather than jumping
    // to 1.
    if (hide) {
        m_object->setHidden(true);
        m_object->setAlphaValue(0);
    } else {
        m_object->setAlphaValue(1.0);
    }
    m_curAlphaValue = m_object->alphaValue();
}

LMFadeShowProxy::~LMFadeShowProxy()
{
    // A fade still running reports to a proxy that no longer exists: the token stops it.
    m_alive.reset();
}

void LMFadeShowProxy::fade(double to, bool animation, std::function<void()> done)
{
    std::weak_ptr<bool> alive = m_alive;
    // With animation off the duration is 0, yet the change still ends in the completion, so the
    // flags and the delegate see the same order either way.
    m_object->animateAlphaValue(to, animation ? kFadeDuration : 0.0, [alive, done = std::move(done)](bool) {
        if (!alive.expired())
            done();
    });
}

void LMFadeShowProxy::showWithAnimation(bool animation, bool autoHide)
{
    m_needAutoHide = autoHide;
    if (!m_object->isHidden()) {
        // A running animated show is left to finish. A show without animation falls through and
        // restarts the fade with duration 0, ending it at once.
        if (m_showAnimationDoing) {
            if (animation)
                return;
        } else if (!m_hideAnimationDoing) {
            killAutoHideTimer();
            if (m_needAutoHide)
                createAutoHideTimer(true);
            return;
        }
    }
    stopRestoreAlphaTimer();
    // The countdown of an earlier showing would hide this one: it starts again, if at all, once
    // this showing is faded in.
    killAutoHideTimer();
    m_needRestoreAlpha = false;
    m_object->setHidden(false);
    m_showAnimationDoing = true;
    if (m_delegate)
        m_delegate->beginShowFadeShowProxy(this, animation);
    fade(1.0, animation, [this] {
        m_showAnimationDoing = false;
        m_curAlphaValue = m_object->alphaValue();
        if (m_delegate)
            m_delegate->endShowFadeShowProxy(this);
        if (m_needAutoHide)
            createAutoHideTimer(true);
    });
}

void LMFadeShowProxy::hideWithAnimation(bool animation, std::function<void()> endBlock)
{
    if (m_object->isHidden())
        return;
    stopRestoreAlphaTimer();
    m_needRestoreAlpha = false;
    m_hideAnimationDoing = true;
    if (m_delegate)
        m_delegate->beginHideFadeShowProxy(this, animation);
    fade(0.0, animation, [this, endBlock = std::move(endBlock)] {
        m_hideAnimationDoing = false;
        m_curAlphaValue = m_object->alphaValue();
        // A show begun while this hide was fading has set its flag, and the view stays visible for
        // it.
        if (!m_showAnimationDoing)
            m_object->setHidden(true);
        if (endBlock)
            endBlock();
        if (m_delegate)
            m_delegate->endHideFadeShowProxy(this);
    });
}

void LMFadeShowProxy::hideWithAnimation(bool animation, bool needDelay)
{
    if (m_object->isHidden())
        return;
    if (!needDelay) {
        hideWithAnimation(animation, std::function<void()>());
        return;
    }
    // An already running countdown is not restarted, so repeated delayed hides do not push the
    // hide later.
    if (!isAutoHideTimerRunning())
        createAutoHideTimer(animation);
}

void LMFadeShowProxy::createAutoHideTimer(bool animation)
{
    killAutoHideTimer();
    if (!m_autoHideTimer)
        m_autoHideTimer = std::make_unique<LMBlockTimer>();
    // The timer is reused, and when it fires it hides at once, not with another delay.
    m_autoHideTimer->start(m_autoHideInterval, [this, animation] { hideWithAnimation(animation, false); });
}

void LMFadeShowProxy::killAutoHideTimer()
{
    if (m_autoHideTimer)
        m_autoHideTimer->stop();
}

void LMFadeShowProxy::createRestoreAlphaTimer(double alpha, bool animation)
{
    if (!m_restoreAlphaTimer)
        m_restoreAlphaTimer = std::make_unique<LMBlockTimer>();
    m_restoreAlphaTimer->start(m_autoHideInterval, [this, alpha, animation] { restoreAlpha(alpha, animation, false); });
}

void LMFadeShowProxy::stopRestoreAlphaTimer()
{
    if (m_restoreAlphaTimer)
        m_restoreAlphaTimer->stop();
}

void LMFadeShowProxy::setAlpha(double alpha, bool animation, bool autoRestore, double restoreToAlpha)
{
    m_needRestoreAlpha = autoRestore;
    m_restoreAlphaValue = restoreToAlpha;
    killAutoHideTimer();
    // Already at the asked alpha with no alpha fade running: only the restore countdown is
    // re-armed. For example, setAlpha(0.5, true, true, 1.0) at 0.5 brings the alpha back to 1.0,
    // animated, one interval later.
    if (m_curAlphaValue == alpha && !m_setAlphaAnimationDoing && !m_restoreAlphaAnimationDoing) {
        stopRestoreAlphaTimer();
        if (m_needRestoreAlpha)
            createRestoreAlphaTimer(restoreToAlpha, true);
        return;
    }
    if (m_object->isHidden())
        m_object->setHidden(false);
    m_setAlphaAnimationDoing = true;
    fade(alpha, animation, [this] {
        m_setAlphaAnimationDoing = false;
        m_curAlphaValue = m_object->alphaValue();
        if (m_needRestoreAlpha)
            createRestoreAlphaTimer(m_restoreAlphaValue, true);
    });
}

void LMFadeShowProxy::restoreAlpha(double alpha, bool animation, bool needDelay)
{
    if (needDelay) {
        // A pending restore keeps the alpha it was created with.
        if (!isRestoreAlphaTimerRunning())
            createRestoreAlphaTimer(alpha, animation);
        return;
    }
    m_restoreAlphaAnimationDoing = true;
    fade(alpha, animation, [this] {
        m_restoreAlphaAnimationDoing = false;
        m_curAlphaValue = m_object->alphaValue();
    });
}
