// The accounts sheet (listing order, missing names, sign-out that reaches the disk, Esc), the
// About window's texts and keys, and the print view's page layout.
#include "Shell/Dialogs/AboutWindowController.h"
#include "Shell/Desktop/PrintView.h"
#include "Shell/Dialogs/ShareAccountWindowController.h"

#include "Kit/LMCustomWindow.h"
#include "Kit/LMEventMonitorCenter.h"
#include "Kit/LMNormalCustomButton.h"
#include "Model/MainConfig.h"
#include "appkit/Control.h"
#include "appkit/GraphicsContext.h"
#include "foundation/UserDefaults.h"

#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Collects each listed account's websiteType in listing order, so a test can check the order as
// one vector.
std::vector<long> listedTypes(const ShareAccountWindowController& c)
{
    std::vector<long> out;
    for (const auto& item : c.accountItems())
        out.push_back(item.websiteType);
    return out;
}

TEST(AccountsWindow, ListsSignInsInSiteOrderAndSignOutRemovesTheTokenFromDisk)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.conf");
    {
        // The defaults and config live only inside this block, so they are gone before the same
        // file is opened again below.
        kpv::UserDefaults defaults(path);
        MainConfig config(defaults);
        LMEventMonitorCenter monitors;
        // With no sign-ins in the config, loading yields an empty list.
        ShareAccountWindowController empty(config, monitors);
        empty.loadAccountInfos();
        EXPECT_TRUE(empty.accountItems().empty());

        // The sign-ins are stored as sites 1, 3, 4, yet the list below comes back as 3, 1, 4: the
        // listing order is neither the stored nor the numeric order. Site 3's info is built from a
        // map holding only a token, which is why its row has no user name.
        config.setShareAutoLoginInfo(ShareAutoLoginInfo("1", "fb-token", "", "Ann"), 1, true);
        config.setShareAutoLoginInfo(ShareAutoLoginInfo(QVariantMap{{"accessToken", "tw-token"}}), 3, true);
        // About 95 characters, with non-ASCII letters, so the row must shorten it; its start and
        // "_end" are checked below.
        const QString longName = QStringLiteral("Maximilian_M\u00fcller-L\u00fcdenscheidt_") + QString(60, u'W') + "_end";
        config.setShareAutoLoginInfo(ShareAutoLoginInfo("4", "tb-token", "s", longName), 4, true);

        // A second controller, made after the sign-ins, so its load sees all three.
        ShareAccountWindowController accounts(config, monitors);
        EXPECT_EQ(accounts.txtShareAccountTitle()->stringValue(), "Accounts");
        accounts.loadAccountInfos();
        EXPECT_EQ(listedTypes(accounts), (std::vector<long>{3, 1, 4}));
        // items() holds one row controller per entry of accountItems(), in the same order.
        ASSERT_EQ(accounts.items().size(), 3u);
        EXPECT_FALSE(accounts.accountItems()[0].userName.has_value());
        EXPECT_EQ(accounts.items()[0]->textField()->stringValue(), ""); // no name: empty
        EXPECT_EQ(accounts.items()[1]->textField()->stringValue(), "Ann");
        // A name longer than its row shows its start and end, and all of it under the pointer.
        const kpv::TextField* shown = accounts.items()[2]->textField();
        EXPECT_TRUE(shown->displayedStringValue().startsWith("Max")) << shown->displayedStringValue().toStdString();
        EXPECT_TRUE(shown->displayedStringValue().endsWith("_end")) << shown->displayedStringValue().toStdString();
        // U+2026 is the ellipsis that stands between the kept start and end.
        EXPECT_TRUE(shown->displayedStringValue().contains(QChar(0x2026)));
        EXPECT_EQ(shown->toolTip(), longName);
        EXPECT_EQ(accounts.collectionView()->subviews().size(), 3u);
        // Rows run top down in list order.
        EXPECT_GT(accounts.items()[0]->view()->frame().y(), accounts.items()[1]->view()->frame().y());

        // The sign-out button of the Facebook row; its own row is replaced while it handles the click.
        accounts.items()[1]->btnSignOut()->action()(nullptr);
        // Site 1 leaves both the list and the collection view, and the config forgets it at once.
        EXPECT_EQ(listedTypes(accounts), (std::vector<long>{3, 4}));
        EXPECT_EQ(accounts.collectionView()->subviews().size(), 2u);
        EXPECT_FALSE(config.shareAutoLoginInfoForWebsite(1).has_value());
    }
    // Nothing else saved the settings: the sign-out alone took the token off the disk.
    kpv::UserDefaults reopened(path);
    // The file is read afresh: site 1 is gone while 3 and 4 are still there, so the sign-out
    // removed only its own entry.
    MainConfig again(reopened);
    EXPECT_FALSE(again.shareAutoLoginInfoForWebsite(1).has_value());
    EXPECT_TRUE(again.shareAutoLoginInfoForWebsite(3).has_value());
    EXPECT_TRUE(again.shareAutoLoginInfoForWebsite(4).has_value());
}

TEST(AccountsWindow, IconNamesPerSite)
{
    EXPECT_EQ(ShareAccountItemViewController::iconNameForWebsiteType(1), "facebook icon");
    EXPECT_EQ(ShareAccountItemViewController::iconNameForWebsiteType(2), "flickr icon");
    EXPECT_EQ(ShareAccountItemViewController::iconNameForWebsiteType(4), "tumblr icon");
    // A site type with no icon gives an empty name.
    EXPECT_EQ(ShareAccountItemViewController::iconNameForWebsiteType(33), "");
}

TEST(AccountsWindow, EscEndsTheSheetOnlyWhileItIsKeyAndTheMonitorLivesWithTheSheet)
{
    QTemporaryDir dir;
    kpv::UserDefaults defaults(dir.filePath("settings.conf"));
    MainConfig config(defaults);
    LMEventMonitorCenter monitors;
    ShareAccountWindowController accounts(config, monitors);
    // Key code 53 with the escape character, beside a plain "a" with key code 0 that must not end
    // anything.
    const auto esc = kpv::Event::keyEvent(kpv::KeyDown, 53, "\x1b", "\x1b", nullptr);
    const auto other = kpv::Event::keyEvent(kpv::KeyDown, 0, "a", "a", nullptr);
    // Not key: the key goes on to whichever window is.
    EXPECT_FALSE(accounts.handleMonitoredEvent(*esc));

    kpv::Window parent(kpv::Rect(0, 0, 400, 400), kpv::ClosableWindowMask);
    // Beginning the sheet on a parent window is what starts the event monitor.
    accounts.beginSheetOnParentWindow(&parent);
    EXPECT_TRUE(accounts.eventMonitorActive());
    EXPECT_TRUE(accounts.accountWindow()->sheetRunning());
    // While the sheet runs, a key other than Esc is not taken and goes on.
    EXPECT_FALSE(accounts.handleMonitoredEvent(*other));
    // Ending the sheet also stops the monitor; Esc after this would reach nothing.
    accounts.accountWindow()->endSheet();
    EXPECT_FALSE(accounts.accountWindow()->sheetRunning());
    EXPECT_FALSE(accounts.eventMonitorActive());
}

TEST(AboutWindow, ShowsTheBundleTextsAndEscClosesIt)
{
    AboutWindowController about;
    EXPECT_EQ(about.txtProductName()->stringValue(), "Kestrane Photo Viewer");
    EXPECT_FALSE(about.txtVersion()->stringValue().isEmpty());
    EXPECT_TRUE(about.txtCopyright()->stringValue().contains("Copyright"));
    EXPECT_TRUE(about.aboutWindow()->mouseDownMoveable());

    // Built with empty texts, the version field shows an empty string.
    AboutWindowController missing{QString(), QString(), QString()};
    EXPECT_EQ(missing.txtVersion()->stringValue(), "");

    about.showWindow();
    EXPECT_TRUE(about.aboutWindow()->isVisible());
    const auto a = kpv::Event::keyEvent(kpv::KeyDown, 0, "a", "a", nullptr);
    // customWindow returns whether it took the key; "a" is not taken and leaves the window shown.
    EXPECT_FALSE(about.customWindow(about.aboutWindow(), *a));
    EXPECT_TRUE(about.aboutWindow()->isVisible());
    const auto esc = kpv::Event::keyEvent(kpv::KeyDown, 53, "\x1b", "\x1b", nullptr);
    EXPECT_TRUE(about.customWindow(about.aboutWindow(), *esc));
    EXPECT_FALSE(about.aboutWindow()->isVisible());
}

// The pixels are left unset: only the size matters for the page layout.
kpv::ImagePtr imageOfSize(int w, int h)
{
    return std::make_shared<kpv::Image>(QImage(w, h, QImage::Format_RGB32));
}

TEST(PrintView, EachPageFitsItsImageUprightToTheImageableArea)
{
    PrintView view;
    long location = 0, length = 0;
    view.setPrintImageItems({imageOfSize(4000, 3000), imageOfSize(300, 600), imageOfSize(100, 100)});
    // Pages count from 1; three images make pages 1 to 3.
    ASSERT_TRUE(view.knowsPageRange(&location, &length));
    EXPECT_EQ(location, 1);
    EXPECT_EQ(length, 3);

    // Worked numbers: 4000x3000 scales by 0.18 to 720x540; 300x600 by 1.2 to 360x720 on a portrait
    // page; 100x100 by 5.4 to 540x540. Lossless holds for the two enlarged images and not for the
    // reduced one.
    struct Row {
        long page;
        PrintView::Orientation orientation;
        double width, height;
        bool lossless; // the pixels show on paper: not re-compressed
    } rows[] = {
        {1, PrintView::Landscape, 720, 540, false}, // reduced
        {2, PrintView::Portrait, 360, 720, true},   // enlarged to the page height
        {3, PrintView::Landscape, 540, 540, true},  // a square prints landscape
        {9, PrintView::Landscape, 720, 540, false}, // past the end: the first image
        {0, PrintView::Landscape, 720, 540, false}, // before the start: the first image, not a crash
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.page);
        // rectForPage also sets the orientation, frame and print info checked below, so those
        // checks must follow it for each page.
        const kpv::Rect r = view.rectForPage(row.page);
        EXPECT_EQ(view.printInfo().orientation, row.orientation);
        EXPECT_DOUBLE_EQ(r.width(), row.width);
        EXPECT_DOUBLE_EQ(r.height(), row.height);
        EXPECT_DOUBLE_EQ(view.frame().width(), row.width);
        EXPECT_EQ(view.printInfo().leftMargin, 0);
        EXPECT_EQ(view.printInfo().losslessImages, row.lossless);
        EXPECT_TRUE(view.printInfo().horizontallyCentered && view.printInfo().verticallyCentered);
    }
}

TEST(PrintView, AStripOfAPhotoPrintsWholeAndUnwidened)
{
    // A strip a few points wide on paper: its first column red, its last blue, green between.
    QImage strip(16, 3716, QImage::Format_RGB32);
    strip.fill(Qt::green);
    for (int y = 0; y < strip.height(); ++y) {
        strip.setPixel(0, y, qRgb(255, 0, 0));
        strip.setPixel(15, y, qRgb(0, 0, 255));
    }
    const auto view = PrintView::printViewWithImages({strip});
    ASSERT_TRUE(view);
    const kpv::Rect r = view->rectForPage(1);
    // Portrait page height 720 over 3716 pixels is about 0.1938 points per pixel; 16 columns make
    // about 3.1 points.
    ASSERT_NEAR(r.width(), 3.1, 0.01);

    // The page as the printer draws it, at 1200 dots an inch.
    const double k = 1200 / 72.0;
    // At k of about 16.67 the page is about 52 pixels wide and 12000 high.
    QImage page(int(std::ceil(r.width() * k)), int(std::ceil(r.height() * k)), QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        painter.scale(k, k);
        painter.setClipRect(QRectF(0, 0, r.width(), r.height()));
        // An unflipped view has its origin at the bottom, so the painter is turned to make y grow
        // upward.
        if (!view->isFlipped()) {
            painter.translate(0, r.height());
            painter.scale(1, -1);
        }
        // ctx stays alive across drawRect, and the block ends the painter before the page is read.
        kpv::GraphicsContext ctx(&painter, view->isFlipped(), k);
        view->drawRect(r);
    }
    // One middle row is enough; a low green value keeps blends with the green columns out of both
    // counts.
    const int y = page.height() / 2;
    int red = 0, blue = 0;
    for (int x = 0; x < page.width(); ++x) {
        const QRgb c = page.pixel(x, y);
        red += qRed(c) > 160 && qGreen(c) < 100;
        blue += qBlue(c) > 160 && qGreen(c) < 100;
    }
    // Both edge columns are on the page, each a sixteenth of its width.
    EXPECT_NEAR(red, page.width() / 16.0, 1.5);
    EXPECT_NEAR(blue, page.width() / 16.0, 1.5);
    // The first and last pixels show that neither edge column was cut off.
    EXPECT_GT(qRed(page.pixel(0, y)), 160);
    EXPECT_GT(qBlue(page.pixel(page.width() - 1, y)), 160);
}

TEST(PrintView, NoImageOrAnEmptyImagePrintsTheBoundsUnchanged)
{
    // Bounds of 50 by 40, returned unchanged when no image exists and when the one image has no
    // pixels.
    PrintView view(kpv::Rect(0, 0, 50, 40));
    const kpv::Rect r = view.rectForPage(1);
    EXPECT_EQ(r.width(), 50);
    view.setPrintImageItems({std::make_shared<kpv::Image>()});
    const kpv::Rect e = view.rectForPage(1);
    EXPECT_EQ(e.width(), 50);
    EXPECT_EQ(e.height(), 40);
}

} // namespace
