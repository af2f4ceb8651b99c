// A 3D theme on a graphics driver older than OpenGL 2.0 (the process asks Mesa for 1.3, as an old
// card or an indirect remote session offers): the theme refuses to start and says why, which the
// slideshow shows as it falls back to the cross-fade, instead of calling the shader entry points
// that driver lacks and ending the program.
#include "Slideshow/SlideshowDovePresenter.h"
#include "Slideshow/SlideshowThemeMgr.h"

#include "DoveHostRenderSystem.h"
#include "appkit/OpenGLView.h"
#include "appkit/Window.h"

#include <QApplication>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "ThemeTestPhotos.h"

#include <memory>

namespace {

TEST(ThemeOldOpenGL, AThemeOnADriverWithoutShadersSaysWhyInsteadOfEndingTheProgram)
{
    qputenv("MESA_GL_VERSION_OVERRIDE", "1.3");
    kpv::OpenGLView::configureSharedContext();
    static int argc = 1;
    static char name[] = "test_theme_old_opengl";
    static char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv); // lives for the whole process
    Dove::installHostRenderSystem();

    std::vector<SlideshowTheme> themes;
    QStringList problems;
    SlideshowThemeMgr::loadCatalogueFolder(QStringLiteral(KPV_THEMES_DIR), &themes, &problems);
    auto window = std::make_unique<kpv::Window>(kpv::Rect(40, 40, 320, 180), 0);
    window->makeKeyAndOrderFront();
    int tried = 0;
    for (const SlideshowTheme& theme : themes) {
        SlideshowThemeParam param;
        QString error;
        if (theme.type != SlideshowTheme::ThreeD || !SlideshowDovePresenter::loadThemeParam(theme, &param, &error))
            continue;
        ++tried;
        SlideshowDovePresenter presenter(window->contentView(), nullptr);
        int next = 0;
        EXPECT_FALSE(presenter.start(theme, param, [&] { return testPhoto(next++); }, &error))
            << QFileInfo(theme.folder).fileName().toStdString();
        EXPECT_EQ(error, QStringLiteral("it needs OpenGL 2.0, and the graphics driver offers 1.3"));
        EXPECT_FALSE(presenter.player());
    }
    EXPECT_EQ(tried, 4);
    window.reset();
    (void)app;
}

} // namespace
