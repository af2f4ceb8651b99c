// The default-viewer tip: shown until answered once; each answer does its part and keeps it away.

#include "Shell/Tips/FileAssociateTipsViewController.h"

#include "Shell/Desktop/FileTypeAssociator.h"
#include "Shell/Dialogs/OptionFileAssociateItemController.h"
#include "Shell/Dialogs/OptionWindowController.h"
#include "desktop/FakeDesktopServices.h"

#include "Kit/LMNineSliceImageView.h"
#include "Model/MainConfig.h"
#include "Slideshow/SlideshowNotifications.h"
#include "appkit/Control.h"
#include "appkit/View.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"

#include <QFontMetricsF>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Fixture for the tip tests. Each test gets its own temporary directory for the defaults file, so
// an answer stored by one test cannot reach another. The two actions only count their calls.
class FileAssociateTips : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a usable scratch directory the defaults path would be meaningless, so the test
        // stops here.
        ASSERT_TRUE(scratch.isValid());
        defaults = std::make_unique<kpv::UserDefaults>(scratch.filePath(QStringLiteral("defaults.json")));
        // MainConfig is built over the defaults object, which is declared first and so is
        // destroyed after config.
        config = std::make_unique<MainConfig>(*defaults);
    }
    // Builds a controller over parent with the fixture's config. Each callback only bumps its
    // counter, so a test can read how often each answer reached its action.
    std::unique_ptr<FileAssociateTipsViewController> make()
    {
        FileAssociateTipsViewController::Actions actions;
        actions.associateAll = [this] { ++associations; };
        actions.configure = [this] { ++configurations; };
        return std::make_unique<FileAssociateTipsViewController>(&parent, *config, QStringLiteral("Viewer"), actions);
    }

    QTemporaryDir scratch;
    std::unique_ptr<kpv::UserDefaults> defaults;
    std::unique_ptr<MainConfig> config;
    // Parent view the tip lays itself out in; the width test resizes it.
    kpv::View parent{kpv::Rect(0, 0, 800, 600)};
    int associations = 0;
    int configurations = 0;
};

TEST_F(FileAssociateTips, EachAnswerDoesItsPartAndKeepsTheTipAway)
{
    auto tips = make();
    tips->show(true);
    EXPECT_TRUE(tips->isShown());
    tips->okButtonClicked();
    EXPECT_FALSE(tips->isShown());
    EXPECT_EQ(associations, 1);
    EXPECT_TRUE(config->defaultViewerConfigured());
    // Once OK has stored the answer, a later show request is refused by the same controller.
    tips->show(true);
    EXPECT_FALSE(tips->isShown()) << "answered once, never again";

    // Clearing the stored flag by hand puts the tip back in play, so the next answer can be
    // checked on the same controller.
    config->setDefaultViewerConfigured(false);
    tips->show(true);
    tips->configButtonClicked();
    EXPECT_EQ(configurations, 1);
    EXPECT_EQ(associations, 1);
    EXPECT_TRUE(config->defaultViewerConfigured());

    config->setDefaultViewerConfigured(false);
    tips->show(true);
    tips->closeButtonClicked();
    EXPECT_FALSE(tips->isShown());
    // The sum stays at 2, one from OK and one from Config, so Close ran neither action.
    EXPECT_EQ(associations + configurations, 2) << "closing changes no association";
    EXPECT_TRUE(config->defaultViewerConfigured());
}

// The user makes the viewer the default from Preferences > File Association instead of from the
// tip: the tip goes, and does not come back at the next start.
TEST_F(FileAssociateTips, MadeTheDefaultFromThePreferencesTheTipGoesForGood)
{
    // The tip is up before the preferences act, so hiding it has to come from the association made
    // there.
    auto tips = make();
    tips->show(true);
    kpv::FakeDesktopServices desktop;
    FileTypeAssociator associator(desktop, *config, QStringLiteral("org.kestrane.viewer.desktop"),
                                  {QStringLiteral("public.jpeg"), QStringLiteral("public.png")});
    OptionWindowController preferences(*config, associator, kpv::NotificationCenter::defaultCenter());
    preferences.showWithTabType(3, false);
    // Toggling the first associate item and pressing OK writes the viewer as the default into the
    // fake desktop services.
    preferences.associateItems()[0]->fileTypeCheckButtonClicked();
    preferences.okButtonClicked();
    // ASSERT rather than EXPECT: if the fake desktop never got the default, the tip checks below
    // would prove nothing.
    ASSERT_EQ(desktop.defaults.value(QStringLiteral("image/jpeg")), QStringLiteral("org.kestrane.viewer.desktop"));
    EXPECT_FALSE(tips->isShown());
    // The tip went away without either tip action running.
    EXPECT_EQ(associations + configurations, 0);
    // The controller is dropped before the config it was built over is destroyed.
    tips.reset();

    // save(false) writes to defaults.json. Reloading a fresh UserDefaults and MainConfig from the
    // same path models the next start.
    ASSERT_TRUE(config->save(false));
    config.reset();
    defaults = std::make_unique<kpv::UserDefaults>(scratch.filePath(QStringLiteral("defaults.json")));
    config = std::make_unique<MainConfig>(*defaults);
    auto next = make();
    next->show(true);
    EXPECT_FALSE(next->isShown()) << "back at the next start";
}

TEST_F(FileAssociateTips, StepsAsideForASlideshowUnlessAnswered)
{
    auto tips = make();
    tips->show(true);
    auto& center = kpv::NotificationCenter::defaultCenter();
    // The first slideshow frame hides the tip.
    center.postNotification(QString::fromLatin1(DidSlideshowFirstFrameDisplayedNotification), nullptr, {});
    EXPECT_FALSE(tips->isShown());
    // The mode change from 32 to 4 brings the unanswered tip back.
    center.postNotification(QStringLiteral("didChangeMainShowMode"), nullptr,
                            {{QStringLiteral("old"), qlonglong(32)}, {QStringLiteral("new"), qlonglong(4)}});
    EXPECT_TRUE(tips->isShown());
    // Still unanswered: leaving the slideshow brought it back without storing anything.
    EXPECT_FALSE(config->defaultViewerConfigured());
    // After Close has answered, the same mode change no longer brings it back.
    tips->closeButtonClicked();
    center.postNotification(QStringLiteral("didChangeMainShowMode"), nullptr,
                            {{QStringLiteral("old"), qlonglong(32)}, {QStringLiteral("new"), qlonglong(4)}});
    EXPECT_FALSE(tips->isShown());
}

TEST_F(FileAssociateTips, ShowsOverTheViewerAndTheEmptyWindowOnly)
{
    auto tips = make();
    tips->show(true);
    auto& center = kpv::NotificationCenter::defaultCenter();
    // Posts a mode change with the given values under the userInfo keys "old" and "new".
    auto change = [&](qlonglong from, qlonglong to) {
        center.postNotification(QStringLiteral("didChangeMainShowMode"), nullptr,
                                {{QStringLiteral("old"), from}, {QStringLiteral("new"), to}});
    };
    // Thumbnails, favourites, crop and the two mini windows fill the window: no tip over them.
    for (qlonglong mode : {64, 8, 16, 128, 256}) {
        change(4, mode);
        EXPECT_FALSE(tips->isShown()) << "mode " << mode;
        change(mode, 4);
        EXPECT_TRUE(tips->isShown()) << "back from mode " << mode;
    }
    // Moving to mode 2 leaves the tip where it was.
    change(4, 2);
    EXPECT_TRUE(tips->isShown()) << "the empty window keeps it";
    // None of the hiding and re-showing above stored an answer.
    EXPECT_FALSE(config->defaultViewerConfigured());
}

TEST_F(FileAssociateTips, TheSentenceAndButtonsFitEveryWindowWidth)
{
    // Height the field's text needs when wrapped at its own frame width. The height bound of 1e6
    // keeps the measurement from being clipped.
    auto wrappedHeight = [](const kpv::TextField& field) {
        return QFontMetricsF(field.font().toQFont())
            .boundingRect(QRectF(0, 0, field.frame().width(), 1e6), Qt::TextWordWrap, field.stringValue())
            .height();
    };
    // A short and a long program name, since the name is part of the sentence and changes how it
    // wraps.
    for (const QString& name : {QStringLiteral("Viewer"), QStringLiteral("A Program With A Much Longer Name Than Most")}) {
        // Each name starts from the same wide window, so the narrowing runs from the same place.
        parent.setFrame(kpv::Rect(0, 0, 1600, 600));
        // Empty actions: no button is pressed in this test.
        FileAssociateTipsViewController tips(&parent, *config, name, {});
        tips.show(true);
        // The window is made narrower with the tip up, down to a size only a tiling desktop gives.
        for (double width : {1600.0, 800.0, 640.0, 480.0, 320.0, 240.0}) {
            SCOPED_TRACE(name.toStdString() + " at " + std::to_string(int(width)));
            // The parent is resized while the tip is shown, and the strip must lay itself out
            // again each time.
            parent.setFrame(kpv::Rect(0, 0, width, 480));
            const kpv::Rect strip = tips.view()->frame();
            EXPECT_EQ(strip.width(), width);
            // A maxY equal to the window height of 480 puts the strip's top edge on the window's
            // top edge.
            EXPECT_EQ(strip.maxY(), 480) << "hangs from the top of the window";
            std::vector<kpv::Rect> parts;
            for (kpv::View* v : tips.view()->subviews()) {
                const kpv::Rect f = v->frame();
                EXPECT_GE(f.x(), 0);
                EXPECT_LE(f.maxX(), width) << "runs off the right of the window";
                EXPECT_GE(f.y(), 0);
                EXPECT_LE(f.maxY(), strip.height());
                // Each part is checked against every earlier one; an empty intersection means the
                // two do not overlap.
                for (const kpv::Rect& other : parts)
                    EXPECT_EQ(kpv::intersectionRect(f, other), kpv::Rect()) << "parts of the tip overlap";
                parts.push_back(f);
                if (auto* field = dynamic_cast<const kpv::TextField*>(v)) {
                    EXPECT_TRUE(field->stringValue().contains(name));
                    // The 0.5 margin absorbs fractional font metrics.
                    EXPECT_LE(wrappedHeight(*field), field->frame().height() + 0.5) << "the sentence is cut";
                }
            }
            // Exactly four parts at every width, so none is dropped or added as the window
            // narrows.
            EXPECT_EQ(parts.size(), 4u);
        }
    }
}

} // namespace

