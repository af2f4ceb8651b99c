// The viewer's window moved between screens of different pixel density: the picture is placed,
// asked for and told for the density of the screen the window is on now, both ways; there the
// crop, the thumbnail grid and the Info panel's histogram are drawn in the screen's own pixels
// too; a window kept on one of them opens there again, and one on a wider screen fills its
// strip and crops as sharp as that screen. The offscreen platform is given four screens side by
// side: plain, twice as dense, scaled by 150%, and a wider plain one.

#include "Shell/MainWindow/AppDelegate.h"
#include "Shell/MainWindow/LMMainWindow.h"
#include "Shell/MainWindow/MainWndController.h"
#include "Shell/Modes/MainWndCropHost.h"
#include "Shell/Modes/MainWndNavigateHost.h"
#include "Shell/Modes/MainWndThumbnailHost.h"
#include "Shell/Modes/NavigateViewMode.h"
#include "Shell/Panels/LMGrayHistogramView.h"
#include "Shell/Panels/PropertiesPanelWindow.h"
#include "Shell/Panels/PropertiesWindowController.h"
#include "Shell/ViewChrome/NavigateOverlays.h"
#include "Browse/FavImageBrowserView.h"
#include "Browse/ThumbImageBrowserItem.h"
#include "Model/MainConfig.h"
#include "Edit/CropPreviewView.h"
#include "Kit/LMImageView.h"
#include "View/LMOpenGLView.h"
#include "View/NavigateController.h"
#include "appkit/Image.h"
#include "appkit/Window.h"
#include "desktop/FakeWorkspaceServices.h"
#include "foundation/UserDefaults.h"
#include "ProgramTestSetup.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <unistd.h>

namespace {

// Set before the application object is made (a static initialiser runs before the tests'
// environment): the platform reads its screens once, at start.
struct TwoScreens {
    QString configPath;
    TwoScreens()
    {
        // The platform reads its arguments as Latin-1 and splits them at ',' and ':': the file goes
        // to /tmp unless the temporary folder's path is plain.
        const QString temp = QDir::tempPath();
        const bool plain = QRegularExpression(QStringLiteral("^[A-Za-z0-9/._-]+$")).match(temp).hasMatch();
        configPath = (plain ? temp : QStringLiteral("/tmp")) + QStringLiteral("/kpv-two-densities-%1.json").arg(::getpid());
        QFile config(configPath);
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write(R"({"screens": [
            {"name": "plain", "x": 0, "y": 0, "width": 1600, "height": 1000, "logicalDpi": 96, "dpr": 1},
            {"name": "dense", "x": 1600, "y": 0, "width": 1600, "height": 1000, "logicalDpi": 96, "dpr": 2},
            {"name": "scaled", "x": 3200, "y": 0, "width": 1600, "height": 1000, "logicalDpi": 96, "dpr": 1.5},
            {"name": "wide", "x": 4800, "y": 0, "width": 2560, "height": 1000, "logicalDpi": 96, "dpr": 1}]})");
        config.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + configPath.toUtf8());
        // Software windows only: no X display for OpenGL.
        qputenv("QT_QPA_OFFSCREEN_NO_GLX", "1");
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
    }
    ~TwoScreens() { QFile::remove(configPath); }
};
const TwoScreens g_twoScreens;

QScreen* screenNamed(const QString& name)
{
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == name)
            return s;
    return nullptr;
}

class ScreenDensity : public ProgramTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ProgramTest::SetUp());
        plain = screenNamed(QStringLiteral("plain"));
        dense = screenNamed(QStringLiteral("dense"));
        scaled = screenNamed(QStringLiteral("scaled"));
        if (!plain || !dense || !scaled || plain->devicePixelRatio() != 1.0 || dense->devicePixelRatio() != 2.0 ||
            scaled->devicePixelRatio() != 1.5)
            GTEST_SKIP() << "the platform did not make screens of densities 1, 2 and 1.5";
        // Larger than the window: fitted below its own size on every screen.
        QImage image(QSize(kWidth, kWidth * 3 / 4), QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(QDir(folder).filePath(QStringLiteral("a.png"))));

        defaults = std::make_unique<kpv::UserDefaults>(scratch.filePath(QStringLiteral("defaults.json")));
        delegate = std::make_unique<AppDelegate>(programTestSetup(*defaults, scratch));
        controller = std::make_unique<MainWndController>(
            *delegate, std::make_unique<LMMainWindow>(kpv::Rect(100, 100, 800, 600)));
        viewer = std::make_unique<NavigateViewMode>(*delegate, *controller);
        registerCropMode(*controller, viewer->controller(), viewer->imageView(), viewer->host());
        registerThumbnailMode(*controller, viewer->controller(), [this] { return &workspace; });
        controller->awakeFromNib();
        // As large as the screen: fitted there, the picture is shown well above half its size
        // on the denser screen, where a reduction by half would be visibly soft.
        controller->window()->setFrame(kpv::Rect(0, 0, 1333, 1000));
        delegate->applicationOpenFiles({folder});
        delegate->applicationDidFinishLaunching();
        moveTo(plain);
    }
    void TearDown() override
    {
        viewer.reset();
        controller.reset();
        delegate.reset();
        kpv::RunLoop::main().runOnce();
        kpv::RunLoop::main().setClock(nullptr);
    }

    void settle(double seconds = 2.0) { settleProgram(*delegate, clock, seconds); }
    // As the user drags the window over to the other screen.
    void moveTo(QScreen* screen)
    {
        QWidget* window = controller->window()->widget();
        window->move(screen->geometry().topLeft() + QPoint(100, 100));
        window->setScreen(screen);
        settle();
    }

    LMOpenGLView& view() const { return *viewer->imageView(); }
    static constexpr int kWidth = 4000;
    // Device pixels of the picture across, as the view shows it now.
    double shownWidth() const { return kWidth * view().scale(); }
    // Points of the whole picture across as the view places it, parts outside the view included.
    double placedWidth() const { return view().calcVisibleViewRectForImageWithoutModified(view().imageNormal(), view().scale()).width(); }
    // The zoom figure the status line showed last.
    QString zoomFigure() const { return viewer->overlays()->statusText(); }

    CropViewController* crop() const
    {
        return dynamic_cast<CropViewController*>(controller->existingModeController(MainShowModeCrop));
    }
    ThumbnailViewController* grid() const
    {
        return dynamic_cast<ThumbnailViewController*>(controller->existingModeController(MainShowModeThumbnail));
    }

    kpv::FakeWorkspaceServices workspace;
    QScreen* plain = nullptr;
    QScreen* dense = nullptr;
    QScreen* scaled = nullptr;
    std::unique_ptr<kpv::UserDefaults> defaults;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<MainWndController> controller;
    std::unique_ptr<NavigateViewMode> viewer;
};

TEST_F(ScreenDensity, FittedPictureFollowsTheWindowToADenserScreenAndBack)
{
    ASSERT_EQ(controller->window()->backingScaleFactor(), 1.0);
    ASSERT_TRUE(view().validImage());
    ASSERT_TRUE(view().fitinMode());
    const double plainScale = view().scale();
    ASSERT_GT(plainScale, 0.1);
    ASSERT_LT(plainScale, 0.5); // fitted below its own size on the denser screen too
    const QRectF plainRect = view().imageVisibleViewRect();

    moveTo(dense);
    ASSERT_EQ(controller->window()->backingScaleFactor(), 2.0);
    EXPECT_EQ(view().contentsScale(), 2.0);
    // The same place in the window, twice the device pixels per picture pixel.
    EXPECT_NEAR(view().scale(), 2 * plainScale, 0.005);
    EXPECT_NEAR(view().imageVisibleViewRect().width(), plainRect.width(), 2.0); // a plain screen evens the fit-in bounds
    EXPECT_NEAR(view().imageVisibleViewRect().height(), plainRect.height(), 2.0);
    // The zoom figure says so, and a picture sharp enough for the denser screen was decoded.
    EXPECT_EQ(zoomFigure(), QStringLiteral("%1%").arg(qint64(view().scale() * 100)));
    ASSERT_TRUE(view().imageNormal());
    EXPECT_GE(double(view().imageNormal()->width()), shownWidth() - 1);

    moveTo(plain);
    EXPECT_EQ(view().contentsScale(), 1.0);
    EXPECT_DOUBLE_EQ(view().scale(), plainScale);
    EXPECT_NEAR(view().imageVisibleViewRect().width(), plainRect.width(), 2.0); // a plain screen evens the fit-in bounds
    EXPECT_EQ(zoomFigure(), QStringLiteral("%1%").arg(qint64(plainScale * 100)));
}

// At 100% one picture pixel covers one device pixel on every screen, one scaled by 150% too.
TEST_F(ScreenDensity, ActualSizeStaysOnePixelForOneOnEveryScreen)
{
    controller->performMenuAction(30); // actual size
    settle();
    ASSERT_EQ(view().scale(), 1.0);
    EXPECT_NEAR(placedWidth(), kWidth, 1.0); // points

    moveTo(dense);
    EXPECT_EQ(view().scale(), 1.0);
    EXPECT_NEAR(placedWidth(), kWidth / 2.0, 1.0);
    moveTo(scaled);
    EXPECT_EQ(view().scale(), 1.0);
    EXPECT_NEAR(placedWidth(), kWidth / 1.5, 1.0);
    moveTo(plain);
    EXPECT_NEAR(placedWidth(), kWidth, 1.0);
}

// Fitted on a screen scaled by 150%, the picture fills the same part of the window as on a plain
// one, drawn with half again as many device pixels.
TEST_F(ScreenDensity, FittedPictureOnAScreenScaledByHalfAgain)
{
    const double plainScale = view().scale();
    const QRectF plainRect = view().imageVisibleViewRect();
    moveTo(scaled);
    EXPECT_EQ(view().contentsScale(), 1.5);
    EXPECT_NEAR(view().scale(), 1.5 * plainScale, 0.005);
    EXPECT_NEAR(view().imageVisibleViewRect().width(), plainRect.width(), 2.0); // a plain screen evens the fit-in bounds
    EXPECT_NEAR(view().imageVisibleViewRect().height(), plainRect.height(), 2.0);
}

// The crop, once made, is shown as the viewer shows a photo: fitted, never past one of its pixels
// for one of the screen's, so that on a denser screen it covers half as many points and stays
// sharp; at actual size one pixel for one device pixel.
TEST_F(ScreenDensity, ACropIsShownInTheScreensOwnPixels)
{
    moveTo(dense);
    controller->performMenuAction(9); // crop: the middle half of the photo is chosen
    settle();
    ASSERT_EQ(controller->showMode(), MainShowModeCrop);
    ASSERT_TRUE(crop());
    ASSERT_EQ(crop()->originalImageRawCropRect().width(), kWidth / 2);
    controller->performMenuAction(9); // the result page
    for (int i = 0; i < 20 && crop()->inSaving(); ++i) {
        crop()->waitUntilSavesFinished();
        settle(0.1);
    }
    settle();
    ASSERT_TRUE(crop()->isCurCroppedImagePage());
    const CropPreviewView* preview = crop()->croppedImageView();
    // 2000 pixels fit the page's device pixels (some 2600 across) without a reduction.
    EXPECT_EQ(crop()->previewScale(), 1.0);
    EXPECT_NEAR(preview->imageVisibleViewRect().width(), kWidth / 4.0, 1.0); // points
    controller->performMenuAction(30); // actual size: nothing to change
    settle();
    EXPECT_NEAR(preview->imageVisibleViewRect().width(), kWidth / 4.0, 1.0);
}

// The grid's largest cells on a denser screen show pictures of as many pixels as the cells have
// device pixels, not a plain screen's largest picture enlarged.
TEST_F(ScreenDensity, TheGridsLargestCellsAreSharpOnADenserScreen)
{
    moveTo(dense);
    controller->performMenuAction(38); // thumbnails
    settle();
    ASSERT_EQ(controller->showMode(), MainShowModeThumbnail);
    ASSERT_TRUE(grid());
    FavImageBrowserView* browser = grid()->browser();
    browser->setLoadsPicturesSynchronously(true);
    grid()->updateThumbZoomValue(ThumbnailViewController::kMaxThumbZoom, true);
    settle();
    browser->requestVisiblePictures();
    ASSERT_FALSE(grid()->thumbFilePaths().isEmpty());
    const ThumbImageBrowserItemPtr item = grid()->itemForPath(grid()->thumbFilePaths().first());
    ASSERT_TRUE(item);
    const QImage picture = browser->cachedPicture(item->imageUID());
    EXPECT_GE(picture.width(), 2 * ThumbnailViewController::kMaxThumbZoom);
}

// The Info panel's histogram is drawn with a row for each of the dense screen's pixels, not a row
// for each point shown twice over.
TEST_F(ScreenDensity, TheInfoPanelsHistogramHasTheScreensRows)
{
    moveTo(dense);
    controller->performMenuAction(29); // show info
    settle();
    PropertiesPanelWindow& panel = viewer->propertiesPanel();
    ASSERT_TRUE(panel.showStatus());
    // The panel comes up once the main window is active, which the offscreen platform never
    // makes it: brought up as it would be, on the photo's screen.
    panel.window()->widget()->setScreen(dense);
    panel.window()->orderFront();
    settle();
    LMGrayHistogramView& histogram = panel.controller().grayHistogramView();
    ASSERT_GT(histogram.histogramRect().height(), 0);
    histogram.widget()->repaint();
    EXPECT_EQ(histogram.imageGrayHistogram().height(), std::lround(2 * histogram.histogramRect().height()));
}

// A window kept on the second screen at the last quit opens there again, where it stood, and is
// not pulled back onto the first screen as its menus are laid out before it is shown.
TEST_F(ScreenDensity, AWindowKeptOnTheSecondScreenOpensThere)
{
    const kpv::Rect kept(1800, 200, 900, 600);
    delegate->mainConfig()->setMainWindowFrame(QRectF(kept.x(), kept.y(), kept.width(), kept.height()));
    MainWndController next(*delegate, std::make_unique<LMMainWindow>(kpv::Rect(100, 100, 800, 600)));
    next.window()->widget()->winId(); // made on the main screen, as the desktop makes it at start
    next.awakeFromNib();
    // The menus laid out, as a desktop's font makes them, before the window is shown.
    next.window()->setMenuBarWidth(next.window()->menuBarWidth() + 320);
    EXPECT_EQ(next.window()->frame(), kept);
    EXPECT_EQ(next.window()->screen().frame.x(), 1600);
}

// A window on a second screen wider than the main one shows a thumbnail in every cell of its
// strip, not only in as many cells as the main screen could hold.
TEST_F(ScreenDensity, TheStripOfAWindowOnAWiderScreenHasEveryThumbnail)
{
    QScreen* wide = screenNamed(QStringLiteral("wide"));
    if (!wide)
        GTEST_SKIP() << "the platform did not make the wide screen";
    QImage small(QSize(64, 48), QImage::Format_RGB32);
    small.fill(Qt::darkYellow);
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(small.save(QDir(folder).filePath(QStringLiteral("b%1.png").arg(i, 2, 10, QLatin1Char('0')))));
    QWidget* window = controller->window()->widget();
    window->setGeometry(wide->geometry().x() + 20, 20, 2500, 900);
    window->setScreen(wide);
    delegate->applicationOpenFiles({folder});
    settle();
    const MainWndNavigateHost& host = viewer->host();
    ASSERT_GT(host.photoBinWholeVisibleItemCountOfCurPage(), 1) << "the strip was not laid out";
    EXPECT_GE(host.photoBinMaxVisibleItemCount(), host.photoBinWholeVisibleItemCountOfCurPage());
}

// On a screen wider than the main one the crop page shows the photo as sharp as that screen
// allows, not from a copy of the main screen's size stretched across the page.
TEST_F(ScreenDensity, ACropOnAWiderScreenIsAsSharpAsTheScreen)
{
    QScreen* wide = screenNamed(QStringLiteral("wide"));
    if (!wide)
        GTEST_SKIP() << "the platform did not make the wide screen";
    QWidget* window = controller->window()->widget();
    window->setGeometry(wide->geometry().x() + 20, 20, 2500, 950);
    window->setScreen(wide);
    settle();
    controller->performMenuAction(9); // crop
    settle();
    ASSERT_EQ(controller->showMode(), MainShowModeCrop);
    ASSERT_TRUE(crop());
    const kpv::ImagePtr shown = crop()->cropImageView()->image();
    ASSERT_TRUE(shown);
    EXPECT_GE(shown->bestRepresentation(1.0).width(), 2400); // about the page's width, 1600 before
}

} // namespace
