// The theme catalogue and parameter readers, and the theme manager's loading on its own queue.
#include "Slideshow/SlideshowDovePresenter.h"
#include "Slideshow/SlideshowNotifications.h"
#include "Slideshow/SlideshowTheme.h"
#include "Slideshow/SlideshowThemeMgr.h"

#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Creates the parent folders first, so a catalogue can be written into a theme folder that does
// not exist yet. The ASSERT_TRUE inside this void helper only returns from the helper, so callers
// wrap it in ASSERT_NO_FATAL_FAILURE to stop the test.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Has one 2D entry with only a thumbnail and one 3D entry with a group, scene, parameter file and
// music. The tests use it as a good catalogue, and its prefixes as truncated input.
const QByteArray kValidCatalogue = R"(<?xml version="1.0"?>
<SlideShowTheme>
  <Theme ID="1" Type="2D" Name="Fade" Folder="Fade" Thumb="thumb.png"/>
  <Theme ID="7" GroupID="2" Type="3D" Name="Cube" Folder="Cube" Scene="cube.3ds" Param="param.xml" Music="m.mid"/>
</SlideShowTheme>)";

TEST(ThemeCatalogue, ValidCatalogueListsBothKindsWithPathsInsideTheirFolders)
{
    SlideshowThemeCatalogue cat;
    QString error;
    // Each file name is joined to the root and the entry's Folder: "/themes" + "Fade" +
    // "thumb.png" gives "/themes/Fade/thumb.png".
    ASSERT_TRUE(parseSlideshowThemeCatalogue(kValidCatalogue, "/themes", &cat, &error)) << error.toStdString();
    ASSERT_EQ(cat.themes.size(), 2u);
    EXPECT_TRUE(cat.skipped.isEmpty());
    EXPECT_EQ(cat.themes[0].type, SlideshowTheme::Normal);
    EXPECT_EQ(cat.themes[0].thumbFile, "/themes/Fade/thumb.png");
    const SlideshowTheme& cube = cat.themes[1];
    EXPECT_EQ(cube.type, SlideshowTheme::ThreeD);
    EXPECT_EQ(cube.themeID, 7);
    EXPECT_EQ(cube.groupID, 2);
    EXPECT_EQ(cube.sceneFile, "/themes/Cube/cube.3ds");
    EXPECT_EQ(cube.paramFile, "/themes/Cube/param.xml");
    EXPECT_EQ(cube.musicFile, "/themes/Cube/m.mid");
}

TEST(ThemeCatalogue, EntriesThatLackWhatTheyNeedOrLeaveTheFolderAreSkipped)
{
    // Each of the first six entries fails one check: no ID, an unknown Type, a 3D entry without
    // Scene, a Folder that climbs out, a Scene that climbs out, and an absolute Folder. ID 8 has
    // no Type and is still kept.
    const QByteArray bytes = R"(<SlideShowTheme>
      <Theme Type="2D" Folder="NoID"/>
      <Theme ID="2" Type="4D" Folder="X"/>
      <Theme ID="3" Type="3D" Folder="NoScene" Param="p.xml"/>
      <Theme ID="4" Folder="../outside"/>
      <Theme ID="5" Type="3D" Folder="Y" Scene="../../etc/passwd" Param="p.xml"/>
      <Theme ID="6" Folder="/abs"/>
      <Theme ID="8" Folder="Good"/>
    </SlideShowTheme>)";
    SlideshowThemeCatalogue cat;
    // A null error pointer is accepted. Bad entries do not fail the parse; each one is recorded in
    // skipped instead.
    ASSERT_TRUE(parseSlideshowThemeCatalogue(bytes, "/themes", &cat, nullptr));
    ASSERT_EQ(cat.themes.size(), 1u);
    EXPECT_EQ(cat.themes[0].themeID, 8);
    EXPECT_EQ(cat.skipped.size(), 6);
}

TEST(ThemeCatalogue, FilesResolveOnlyInsideTheThemesFolder)
{
    const QString root = QStringLiteral("/data/Themes");
    EXPECT_EQ(resolveThemeFile(root, QStringLiteral("wall/scene.xml")), QStringLiteral("/data/Themes/wall/scene.xml"));
    // A trailing slash on the root and a ".." inside the name are both normalised, as long as the
    // result stays under the root.
    EXPECT_EQ(resolveThemeFile(root + QStringLiteral("/"), QStringLiteral("a/../b.xml")), QStringLiteral("/data/Themes/b.xml"));
    // A sibling folder whose name begins with the themes folder's name is outside it.
    EXPECT_TRUE(resolveThemeFile(root, QStringLiteral("../ThemesExtra/scene.xml")).isEmpty());
    EXPECT_TRUE(resolveThemeFile(root, QStringLiteral("../Themes2/x.xml")).isEmpty());
    // Both ".." and "." name the root or something above it, never a file inside it, so they
    // resolve to nothing.
    EXPECT_TRUE(resolveThemeFile(root, QStringLiteral("..")).isEmpty());
    EXPECT_TRUE(resolveThemeFile(root, QStringLiteral(".")).isEmpty());
    EXPECT_TRUE(resolveThemeFile(root, QStringLiteral("/etc/passwd")).isEmpty());
    // A backslash is refused rather than read as a separator.
    EXPECT_TRUE(resolveThemeFile(root, QStringLiteral("a\\b.xml")).isEmpty());
    EXPECT_TRUE(resolveThemeFile(root, QString()).isEmpty());
}

TEST(ThemeCatalogue, MalformedOrForeignFilesAreErrors)
{
    // Truncated XML, text that is not XML, a different root element and empty input must each
    // return false with a reason.
    for (const QByteArray& bytes : {QByteArray("<SlideShowTheme><Theme ID=\"1\""), QByteArray("not xml at all"),
                                    QByteArray("<Other/>"), QByteArray("")}) {
        SlideshowThemeCatalogue cat;
        QString error;
        EXPECT_FALSE(parseSlideshowThemeCatalogue(bytes, "/t", &cat, &error)) << bytes.constData();
        EXPECT_FALSE(error.isEmpty());
    }
    // Every prefix of a valid catalogue either parses or fails cleanly.
    for (qsizetype n = 0; n <= kValidCatalogue.size(); ++n) {
        SlideshowThemeCatalogue cat;
        // Nothing is checked here; the loop passes only if no prefix crashes or hangs. n reaches
        // the full size, so the whole catalogue is parsed too.
        parseSlideshowThemeCatalogue(kValidCatalogue.left(n), "/t", &cat, nullptr);
    }
}

TEST(ThemeCatalogue, ParamFileGivesFrameRateAndMaskGroups)
{
    SlideshowThemeParam p;
    QString error;
    ASSERT_TRUE(parseSlideshowThemeParam(R"(<ThemeParam FrameRate="30">
        <Group Start="0"><Mask Element="A"/><Mask Element="B"/></Group>
        <Group></Group>
        <Group Start="nan"><Mask Element="C"/><Mask/></Group>
        <Group Start="72.5"><Mask Element="D"/></Group>
      </ThemeParam>)",
                                         &p, &error));
    EXPECT_FLOAT_EQ(p.frameRate, 30.0f);
    // The group with no Mask is dropped, so four groups give three. A Mask without Element is
    // ignored, so the third group keeps only "C".
    ASSERT_EQ(p.maskGroups.size(), 3u);
    EXPECT_EQ(p.maskGroups[0], QStringList({"A", "B"}));
    EXPECT_EQ(p.maskGroups[1], QStringList({"C"}));
    // One start per group; a start that is not a frame number counts as none.
    EXPECT_EQ(p.groupStartFrames, (std::vector<float>{0.0f, -1.0f, 72.5f}));

    // A rate that is not positive and finite, or does not parse, falls back to 24.
    for (const char* rate : {"0", "-5", "nan", "inf", "junk"}) {
        SlideshowThemeParam q;
        ASSERT_TRUE(parseSlideshowThemeParam(QByteArray("<ThemeParam FrameRate=\"") + rate + "\"/>", &q, nullptr));
        EXPECT_FLOAT_EQ(q.frameRate, 24.0f) << rate;
    }
    // Elements left unclosed are an error, even though p already holds an earlier result.
    EXPECT_FALSE(parseSlideshowThemeParam("<ThemeParam><Group>", &p, &error));
}

// A pipe where a user's theme keeps its parameter file, nobody writing to it: the start is refused
// at once with why, instead of the window waiting on the pipe for good.
TEST(ThemeCatalogue, APipeAsTheParamFileIsRefusedUnread)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SlideshowTheme theme;
    theme.type = SlideshowTheme::ThreeD;
    theme.paramFile = dir.filePath(QStringLiteral("param.xml"));
    // Opening a FIFO for reading blocks until a writer appears, so the test would hang if
    // loadThemeParam opened the file before checking what it is.
    ASSERT_EQ(::mkfifo(QFile::encodeName(theme.paramFile).constData(), 0600), 0);
    SlideshowThemeParam param;
    QString error;
    EXPECT_FALSE(SlideshowDovePresenter::loadThemeParam(theme, &param, &error));
    EXPECT_FALSE(error.isEmpty());
}

// The bundle and user folders are only paths inside the temporary directory; each test creates
// whichever ones it needs.
class ThemeMgrTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString bundle() const { return dir.path() + "/SSThemes"; }
    QString user() const { return dir.path() + "/themesContents"; }
    // Loads and waits; the posted notification is delivered by one pass of the main loop.
    void load(SlideshowThemeMgr& mgr)
    {
        mgr.setThemeFolders(bundle(), user());
        mgr.startLoad();
        // Blocks until the queued load is done. The notification is posted to the main run loop,
        // so runOnce delivers it before the checks.
        mgr.waitUntilLoadFinished();
        kpv::RunLoop::main().runOnce();
    }
};

TEST_F(ThemeMgrTest, MissingAndEmptyCataloguesGiveNoThemesAndNoProblems)
{
    SlideshowThemeMgr missing(nullptr);
    // Neither folder exists, and a missing catalogue is not counted as a problem.
    load(missing);
    EXPECT_TRUE(missing.isLoaded());
    EXPECT_TRUE(missing.themes().empty());
    EXPECT_TRUE(missing.loadProblems().isEmpty());

    // An empty file fails parseSlideshowThemeCatalogue, yet the manager reports no problem for it
    // here, so an empty catalogue is treated like a missing one.
    ASSERT_NO_FATAL_FAILURE(writeFile(bundle() + "/SlideShowTheme.xml", ""));
    ASSERT_NO_FATAL_FAILURE(writeFile(user() + "/SlideShowTheme.xml", "<SlideShowTheme/>"));
    SlideshowThemeMgr empty(nullptr);
    load(empty);
    EXPECT_TRUE(empty.isLoaded());
    EXPECT_TRUE(empty.themes().empty());
    EXPECT_TRUE(empty.loadProblems().isEmpty());
}

TEST_F(ThemeMgrTest, MalformedCatalogueIsReportedAndTheOtherStillLoads)
{
    ASSERT_NO_FATAL_FAILURE(writeFile(bundle() + "/SlideShowTheme.xml", "<SlideShowTheme><Theme"));
    ASSERT_NO_FATAL_FAILURE(writeFile(user() + "/SlideShowTheme.xml", kValidCatalogue));
    int posts = 0;
    // The observer is keyed on this and removed before the checks, so the lambda never outlives
    // the local posts it captures.
    kpv::NotificationCenter::defaultCenter().addObserver(this, DidLoadSlideshowThemesNotification, nullptr,
                                                         [&](const kpv::Notification&) { ++posts; });
    SlideshowThemeMgr mgr(nullptr);
    load(mgr);
    kpv::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(posts, 1);
    // The one problem is the broken bundle catalogue; both themes come from the user catalogue.
    EXPECT_EQ(mgr.loadProblems().size(), 1);
    ASSERT_EQ(mgr.themes().size(), 2u);
    EXPECT_EQ(mgr.themesOfType(SlideshowTheme::ThreeD).size(), 1u);
    // Lookup needs both ID and group: (7, 2) matches, while (7, 0) does not. The scene path is
    // resolved against the user folder.
    ASSERT_TRUE(mgr.themeByID(7, 2));
    EXPECT_EQ(mgr.themeByID(7, 2)->sceneFile, user() + "/Cube/cube.3ds");
    EXPECT_FALSE(mgr.themeByID(7, 0));
}

// A pipe where the user's catalogue belongs, nobody writing to it: it is reported, and the
// program's own themes are offered, instead of the load waiting on the pipe for good.
TEST_F(ThemeMgrTest, APipeAsTheUsersCatalogueIsReportedAndTheOtherStillLoads)
{
    ASSERT_NO_FATAL_FAILURE(writeFile(bundle() + "/SlideShowTheme.xml", kValidCatalogue));
    ASSERT_TRUE(QDir().mkpath(user()));
    // The bundle catalogue is valid, so a read that blocked on this FIFO would be the only thing
    // keeping the load from finishing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(user() + "/SlideShowTheme.xml").constData(), 0600), 0);
    SlideshowThemeMgr mgr(nullptr);
    load(mgr);
    EXPECT_TRUE(mgr.isLoaded());
    EXPECT_EQ(mgr.themes().size(), 2u);
    EXPECT_EQ(mgr.loadProblems().size(), 1);
}

TEST_F(ThemeMgrTest, UninitBeforeTheLoadRanCancelsItAndCanBeRepeated)
{
    ASSERT_NO_FATAL_FAILURE(writeFile(bundle() + "/SlideShowTheme.xml", kValidCatalogue));
    SlideshowThemeMgr mgr(nullptr);
    mgr.setThemeFolders(bundle(), user());
    mgr.startLoad();
    mgr.uninit();
    // The second uninit must do nothing.
    mgr.uninit();
    // Either the load finished before the cancel or it never ran; never half-done.
    EXPECT_EQ(mgr.isLoaded(), mgr.themes().size() == 2u);
    // Delivers any notification the load posted before the manager is destroyed.
    kpv::RunLoop::main().runOnce();
}

} // namespace

namespace {
TEST(ThemeCatalogue, EveryPrefixOfAParamFileParsesOrFailsCleanly)
{
    const QByteArray bytes = R"(<ThemeParam FrameRate="30"><Group><Mask Element="A"/><Mask Element="B"/></Group></ThemeParam>)";
    int parsed = 0;
    for (qsizetype n = 0; n <= bytes.size(); ++n) {
        SlideshowThemeParam p;
        QString error;
        // Every prefix that fails must give a reason. At least the full text, where n equals the
        // size, has to parse.
        if (parseSlideshowThemeParam(bytes.left(n), &p, &error))
            ++parsed;
        else
            EXPECT_FALSE(error.isEmpty()) << n;
    }
    EXPECT_GE(parsed, 1);
}
} // namespace
