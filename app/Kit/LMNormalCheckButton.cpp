/*
 * Draws a check button from images found by a base name, the check state and the visual state, and
 * can drive a separate title field. The title's width sets the button's width, and its colour
 * greys out in visual state 3 and returns to the colour read in awakeFromNib. The button is kept
 * above a sibling title so that clicks on it still reach the button. Image lookup falls back from
 * the exact state image to simpler ones.
 */
#include "Kit/LMNormalCheckButton.h"

#include "Kit/LMNineSliceImageRep.h"
#include "appkit/Event.h"
#include "appkit/GraphicsContext.h"

#include <algorithm>
#include <cmath>

LMNormalCheckButton::LMNormalCheckButton(const kpv::Rect& frame) : LMSimButtonBase(frame) {}

void LMNormalCheckButton::setTextButtonTitle(kpv::TextField* field)
{
    m_textButtonTitle = field;
    stayAboveTitle();
}

void LMNormalCheckButton::stayAboveTitle()
{
    // Hit testing takes the topmost view: a title added after the button would take its clicks.
    kpv::View* parent = superview();
    if (!m_textButtonTitle || !parent || m_textButtonTitle->superview() != parent)
        return;
    const auto& sibs = parent->subviews();
    const auto self = std::find(sibs.begin(), sibs.end(), this);
    const auto title = std::find(sibs.begin(), sibs.end(), m_textButtonTitle);
    // For example, with the siblings ordered [button, title], the button is added again relative
    // to the title.
    if (self < title)
        parent->addSubview(this, true, m_textButtonTitle);
}

void LMNormalCheckButton::awakeFromNib()
{
    // This colour is what updateButtonUI restores after the disabled grey, and it is used only if
    // it is valid.
    if (m_textButtonTitle)
        m_buttonTitleNormalColor = m_textButtonTitle->textColor();
}

void LMNormalCheckButton::setImageName(const QString& name)
{
    if (name == m_imageName)
        return;
    m_imageName = name;
    setNeedsDisplay();
}

void LMNormalCheckButton::setState(std::int64_t state)
{
    m_checkState = state;
    setNeedsDisplay();
}

void LMNormalCheckButton::setTitle(const QString& title)
{
    if (m_textButtonTitle)
        m_textButtonTitle->setStringValue(title);
    updateButtonFrame();
}

void LMNormalCheckButton::updateButtonFrame()
{
    if (!m_textButtonTitle)
        return;
    stayAboveTitle();
    const double textWidth = std::ceil(m_textButtonTitle->attributedStringValueSize().width);
    // Where the title starts in the button's own coordinates: a title beside the button, in the
    // same superview, is placed in that superview's.
    const bool inside = m_textButtonTitle->superview() == this;
    const double titleX = m_textButtonTitle->frame().x() - (inside ? 0 : frame().x());
    // For example, a title at x 20 beside a button at x 4 gives titleX 16. A text 50.2 wide is
    // rounded up to 51, so the width is 16 + 51 + 4 + 5 = 76.
    const double width = titleX + textWidth + 4 + 5;
    setFrameSize(kpv::Size{width, frame().height()});
    // A title inside the button grows with it, so its last words are not cut off.
    if (m_textButtonTitle->superview() == this && m_textButtonTitle->frame().width() < textWidth + 4)
        m_textButtonTitle->setFrameSize(kpv::Size{textWidth + 4, m_textButtonTitle->frame().height()});
}

bool LMNormalCheckButton::performKeyAction(const kpv::Event& e)
{
    // Return and keypad Enter are reported as not handled. Every other key goes to the base class.
    if (e.keyCode() == kpv::KeyCode::Return || e.keyCode() == kpv::KeyCode::KeypadEnter)
        return false;
    return LMSimButtonBase::performKeyAction(e);
}

void LMNormalCheckButton::updateButtonUI()
{
    if (m_textButtonTitle) {
        // State 3 is the one drawn with the _DISABLE image.
        if (visualState() == 3)
            m_textButtonTitle->setTextColor(kpv::Color::disabledControlTextColor());
        else if (m_buttonTitleNormalColor.isValid())
            m_textButtonTitle->setTextColor(m_buttonTitleNormalColor);
    }
    setNeedsDisplay();
}

kpv::ImagePtr LMNormalCheckButton::imageByState(long visualState)
{
    if (m_checkState == 1)
        visualState += LMVisualStateOnFlag;
    return imageByState_(visualState);
}

kpv::ImagePtr LMNormalCheckButton::imageByState_(long code)
{
    static const char* const suffix[4] = {"", "_ROLL", "_PUSH", "_DISABLE"};
    if (m_imageName.isEmpty())
        return nullptr;
    const long k = code & ~LMVisualStateOnFlag;
    const bool on = (code & LMVisualStateOnFlag) != 0;
    if (k < 0 || k > 3)
        return nullptr;
    // Asked for on every draw: no cache of its own.
    kpv::ImagePtr image =
        LMNineSliceImageRep::loadImageWithoutExtension(m_imageName + (on ? "_ON" : "") + suffix[k]);
    if (image)
        return image;
    // A missing on image falls back to the off image of the same state, with the normal state
    // using the rollover one. For example, name_ON_PUSH falls back to name_PUSH, then name_ROLL,
    // then name.
    if (on)
        return imageByState_(k == 0 ? 1 : k);
    // Off images step down one state at a time, so recursion stops at the plain name.
    return k == 0 ? nullptr : imageByState_(k - 1);
}

void LMNormalCheckButton::drawRect(const kpv::Rect&)
{
    kpv::GraphicsContext* ctx = kpv::GraphicsContext::current();
    kpv::ImagePtr image = imageByState(visualState());
    if (!ctx || !image)
        return;
    const kpv::Rect b = bounds();
    const kpv::Size s = image->size();
    // The image is centred vertically, one point lower, and placed after the left margin. For
    // example, a height of 20 and an image 14 high give y = 10 + 1 − 7 = 4.
    const kpv::Rect r = kpv::integralRect(
        kpv::Rect(b.x() + double(m_iconLeftMargin), b.y() + b.height() * 0.5 + 1.0 - s.height * 0.5, s.width, s.height));
    ctx->drawImage(*image, r, kpv::Rect(), kpv::CompositeSourceOver, 1.0, true);
}
