/*
 * Keeps the application's settings in a cache (configInfos_) in front of a user-defaults store:
 * each getter reads the cache first, loads from the store on a miss, repairs unset or out-of-range
 * values with defaults and caches the result. Setters compare the new value with the current one
 * and then go through setConfigInfoValue to markChanged, which either writes that one key at once
 * (autosave) or sets dirty_ and fires the change handler on the first change only. save() and
 * saveForKey write cached entries to the store in a fixed key order, with the per-site sign-in
 * dictionaries in the middle, then synchronize the store and save the background music list. Two
 * settings carry older stored data over on first read, and sign-in dictionaries are kept per share
 * site under their own keys.
 */
#include "Model/MainConfig.h"

#include <QFileInfo>

#include "Model/LMPathString.h"
#include "Model/SlideshowBkgrdMusicList.h"
#include "foundation/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace {

// Keys of the user defaults. They are stored data: never rename one.
constexpr const char* kFilePropertyMaskNumber = "filePropertyMaskNumber";
// Read only by filePropertyMask when the newer key yields nothing; it is in neither save table, so
// it is never written back.
constexpr const char* kFilePropertyMaskLegacy = "filePropertyMask";
constexpr const char* kLastSaveAsDirUrl = "lastSaveAsDirUrl";
constexpr const char* kLastSaveDirUrlForFavFile = "lastSaveDirUrlForFavFile";
constexpr const char* kPhotoBinVisibleMode = "photoBinVisibleMode";
constexpr const char* kCurShareWebsiteType = "curShareWebsiteType";
constexpr const char* kFavoriteThumbZoomValue = "favoriteThumbZoomValue";
constexpr const char* kCurSlideShowThemeID = "CurSlideShowThemeID";
constexpr const char* kCurSlideshowTransitionStyle = "curSlideshowTransitionStyle";
constexpr const char* kCurSlideshowEffectDuration = "curSlideshowEffectDuration";
constexpr const char* kSlideshowPlayMode = "slideshowPlayMode";
constexpr const char* kSlideshowVolumeMode = "slideshowVolumeMode";
constexpr const char* kMouseWheelEnabled = "MouseWheelEnabled";
constexpr const char* kMouseWheelMode = "mouseWheelMode";
constexpr const char* kZoomMode = "ZoomMode";
constexpr const char* kSortByType = "sortByType";
constexpr const char* kBatchRenameConfigNameBase = "batchRenameConfigNameBase";
constexpr const char* kBatchResizeConfigInfo = "batchResizeConfigInfo";
constexpr const char* kBatchConvertConfigInfo = "batchConvertConfigInfo";
constexpr const char* kMainWindowFrame = "MainWindowFrame";
constexpr const char* kNavigationWindowOrigin = "NavigationWindowOrigin";
constexpr const char* kInfoWindowOrigin = "InfoWindowOrigin";
constexpr const char* kDefaultViewerConfigured = "defaultViewerConfigured";
constexpr const char* kPrevAssociatedApps = "prevAssociatedApps";
constexpr const char* kCurOptionTabType = "curOptionTabType";
constexpr const char* kUserHasDoneRate = "userHasDoneRate";
constexpr const char* kRunVersionBeforeRate = "runVersionBeforeRate";
constexpr const char* kRunCountBeforeRate = "runCountBeforeRate";
constexpr const char* kLoveTipsAlreadyShowed = "loveTipsAlreadyShowed";
constexpr const char* kExitFavoriteTipsAlreadyShowed = "ExitFavoriteTipsAlreadyShowed";
constexpr const char* kKeepPrevScaleWhenNavFile = "keepPrevScaleWhenNavFile";
constexpr const char* kViewPhotosInSubfolder = "ViewPhotosInSubfolder";
constexpr const char* kUseDesktopColours = "UseDesktopColours";

// Field names inside the dictionaries stored for window origins and the main window frame; their
// values are floats.
constexpr const char* kOriginalX = "Original_X";
constexpr const char* kOriginalY = "Original_Y";
constexpr const char* kSizeWidth = "Size_Width";
constexpr const char* kSizeHeight = "Size_Height";

// Field names of a slideshow theme dictionary; curSlideshowThemeID builds one from an older stored
// style with type and group 0.
constexpr const char* kThemeSlideshowType = "SlideshowType";
constexpr const char* kThemeID = "ThemeID";
constexpr const char* kThemeGroupID = "ThemeGroupID";

// A bit added onto the sort base (1 or 2); sortByType keeps it while repairing the base, e.g.
// stored 0x1005 has base 5, which is invalid, so it reads as 0x1000 + 1 = 0x1001.
constexpr qint64 kSortDescendingFlag = 0x1000;
// Used when neither the current key nor the older one yields a nonzero mask.
constexpr qint64 kDefaultFilePropertyMask = 14;
// Used when the stored zoom is outside 92 to 808 or is not a number.
constexpr double kDefaultFavoriteThumbZoom = 192;
// Transition styles at or above this number belong to no built-in 2D theme.
constexpr qint64 kTransitionStyleLimit = 13;

// Decides how saveForKey hands a cached QVariant to the store: as is, or converted to a URL, an
// integer or a double.
enum class WriteKind { Object, Url, Integer, Double };
// Pairs a stored key with its write kind; the two tables hold every key saveForKey writes apart
// from the per-site sign-in keys.
struct SavedKey {
    const char* key;
    WriteKind kind;
};

// Settings are written in this order; the sign-ins go between the zoom value and the theme.
constexpr SavedKey kKeysBeforeSignIns[] = {
    {kFilePropertyMaskNumber, WriteKind::Object},  {kLastSaveAsDirUrl, WriteKind::Url},
    {kLastSaveDirUrlForFavFile, WriteKind::Url},   {kPhotoBinVisibleMode, WriteKind::Integer},
    {kCurShareWebsiteType, WriteKind::Integer},    {kFavoriteThumbZoomValue, WriteKind::Double},
};
// A key cached by a getter or setter but listed in neither table is never written by saveForKey.
constexpr SavedKey kKeysAfterSignIns[] = {
    {kCurSlideShowThemeID, WriteKind::Object},
    {kCurSlideshowTransitionStyle, WriteKind::Integer},
    {kCurSlideshowEffectDuration, WriteKind::Integer},
    {kSlideshowPlayMode, WriteKind::Integer},
    {kSlideshowVolumeMode, WriteKind::Integer},
    {kMouseWheelEnabled, WriteKind::Integer},
    {kMouseWheelMode, WriteKind::Integer},
    {kZoomMode, WriteKind::Integer},
    {kSortByType, WriteKind::Integer},
    {kBatchRenameConfigNameBase, WriteKind::Object},
    {kBatchResizeConfigInfo, WriteKind::Object},
    {kBatchConvertConfigInfo, WriteKind::Object},
    {kMainWindowFrame, WriteKind::Object},
    {kNavigationWindowOrigin, WriteKind::Object},
    {kInfoWindowOrigin, WriteKind::Object},
    {kDefaultViewerConfigured, WriteKind::Integer},
    {kPrevAssociatedApps, WriteKind::Object},
    {kCurOptionTabType, WriteKind::Integer},
    {kUserHasDoneRate, WriteKind::Integer},
    {kRunVersionBeforeRate, WriteKind::Object},
    {kRunCountBeforeRate, WriteKind::Integer},
    {kLoveTipsAlreadyShowed, WriteKind::Integer},
    {kExitFavoriteTipsAlreadyShowed, WriteKind::Integer},
    {kKeepPrevScaleWhenNavFile, WriteKind::Integer},
    {kViewPhotosInSubfolder, WriteKind::Integer},
    {kUseDesktopColours, WriteKind::Integer},
    // The Open Recent list, newest first (the main window controller keeps it).
    {"recentDocuments", WriteKind::Object},
};

// Checked after the descending flag is masked off; any other base is replaced by 1, with the flag
// kept.
bool isValidSortBase(qint64 base) { return base == 1 || base == 2; }

// Missing fields convert to 0, so a dictionary without them gives the zero point.
QPointF pointFromDictionary(const QVariantMap& dict)
{
    // Stored as single-precision numbers; read them back the same way so that a value read and
    // written again compares equal.
    return QPointF(dict.value(kOriginalX).toFloat(), dict.value(kOriginalY).toFloat());
}

} // namespace

// Absolute path of the folder that holds the store's settings file.
QString MainConfig::settingsFolder() const
{
    return QFileInfo(defaults_.filePath()).absolutePath();
}

// Binds to the process-wide standard store; the other constructor accepts any store.
MainConfig::MainConfig() : MainConfig(kpv::UserDefaults::standardUserDefaults()) {}

// The music list is built on the same store passed here.
MainConfig::MainConfig(kpv::UserDefaults& defaults)
    : defaults_(defaults), musicList_(std::make_unique<SlideshowBkgrdMusicList>(defaults))
{
}

MainConfig::~MainConfig() = default;

// ---- General operations ----

qint64 MainConfig::integerValueForKey(const QString& key, qint64 defaultValue, qint64 invalidValueForCheck)
{
    // An empty key returns the caller's default and touches neither the cache nor the store.
    if (key.isEmpty())
        return defaultValue;
    // A cached entry wins, including one set by a setter but not yet saved, so reads reflect
    // pending changes.
    const auto cached = configInfos_.constFind(key);
    if (cached != configInfos_.constEnd())
        return cached->toLongLong();
    qint64 value = defaults_.integerForKey(key);
    // The caller names which stored number means unset: yesNo12 passes 0, so a stored 0 becomes 1
    // or 2, while lastSlideshowTransitionStyle passes 13, so there a stored 0 is a real value.
    if (value == invalidValueForCheck)
        value = defaultValue;
    // The substituted default is cached too, so the next full save writes it to the store.
    configInfos_.insert(key, QVariant::fromValue<qint64>(value));
    return value;
}

QVariant MainConfig::configInfoValueForKey(const QString& key)
{
    if (key.isEmpty())
        return {};
    const auto cached = configInfos_.constFind(key);
    if (cached != configInfos_.constEnd())
        return *cached;
    // An invalid result is not cached, so each call asks the store again until a value exists.
    QVariant value = defaults_.objectForKey(key);
    if (value.isValid())
        configInfos_.insert(key, value);
    return value;
}

// The common end of every setter. It ignores an invalid value or an empty key, replaces the cached
// entry and lets markChanged choose between saving now and marking dirty. It does not compare with
// the old value; callers do that first.
void MainConfig::setConfigInfoValue(const QVariant& value, const QString& forKey)
{
    if (!value.isValid() || forKey.isEmpty())
        return;
    configInfos_.insert(forKey, value);
    markChanged(forKey);
}

// With autosave on, only this key is written and the store synchronized at once; otherwise the
// change waits for save().
void MainConfig::markChanged(const QString& key)
{
    if (autoSaveWhenChanged_)
        saveForKey(key);
    else
        setDirty();
}

// The change handler fires only when the config goes from clean to dirty, so many edits before a
// save produce one notification.
void MainConfig::setDirty()
{
    const bool wasClean = !dirty_;
    dirty_ = true;
    if (wasClean && changeHandler_)
        changeHandler_();
}

void MainConfig::setSaveFailureHandler(std::function<void(const QString&)> handler)
{
    defaults_.setSaveFailureHandler(std::move(handler));
}

QString MainConfig::settingsLoadFailure() const
{
    return defaults_.loadFailure();
}

QString MainConfig::settingsKeptAs() const
{
    return defaults_.loadFailureKeptAs();
}

// Pure delegation: the result, and any text placed in why, come from the store.
bool MainConfig::keepUnreadableSettingsAside(QString* why)
{
    return defaults_.keepUnreadableFileAside(why);
}

// An unchanged value returns here, so setting a value again neither dirties the config nor
// triggers an autosave. Callers pass their getter's result, which is already defaulted and
// repaired, as currentValue.
void MainConfig::setIntegerValue(qint64 value, const QString& forKey, qint64 currentValue)
{
    if (forKey.isEmpty() || value == currentValue)
        return;
    setConfigInfoValue(QVariant::fromValue<qint64>(value), forKey);
}

QUrl MainConfig::urlForKey(const QString& key)
{
    if (key.isEmpty())
        return {};
    const auto cached = configInfos_.constFind(key);
    if (cached != configInfos_.constEnd())
        return cached->toUrl();
    // An empty URL is not cached, so later calls ask the store again.
    const QUrl url = defaults_.URLForKey(key);
    if (!url.isEmpty())
        configInfos_.insert(key, url);
    return url;
}

void MainConfig::setUrl(const QUrl& url, const QString& forKey)
{
    // An empty URL is ignored like an unchanged one, so a stored URL cannot be cleared through
    // this method.
    if (url.isEmpty() || url == urlForKey(forKey))
        return;
    setConfigInfoValue(url, forKey);
}

// A missing or empty dictionary gives nullopt rather than the zero point.
std::optional<QPointF> MainConfig::pointValueForKey(const QString& key)
{
    const QVariantMap dict = mapValueForKey(key);
    if (dict.isEmpty())
        return std::nullopt;
    return pointFromDictionary(dict);
}

void MainConfig::setPointValue(std::optional<QPointF> point, const QString& forKey)
{
    // Equal optionals, whether both empty or with the same coordinates, stop here before anything
    // is written.
    if (point == pointValueForKey(forKey))
        return;
    if (!point || point->isNull())
        return; // the zero point means "no position": keep what is stored
    QVariantMap dict;
    // Coordinates are narrowed to float, the precision pointFromDictionary reads back.
    dict.insert(kOriginalX, static_cast<float>(point->x()));
    dict.insert(kOriginalY, static_cast<float>(point->y()));
    setConfigInfoValue(dict, forKey);
}

// Same order as the other getters: cache, then store, caching only a non-empty dictionary.
QVariantMap MainConfig::mapValueForKey(const QString& key)
{
    if (key.isEmpty())
        return {};
    const auto cached = configInfos_.constFind(key);
    if (cached != configInfos_.constEnd())
        return cached->toMap();
    QVariantMap dict = defaults_.dictionaryForKey(key);
    if (!dict.isEmpty())
        configInfos_.insert(key, dict);
    return dict;
}

// A missing key gives a null string; any other stored type goes through QVariant's string
// conversion.
QString MainConfig::stringValueForKey(const QString& key)
{
    const QVariant value = configInfoValueForKey(key);
    return value.isValid() ? value.toString() : QString();
}

// An invalid value is ignored, never treated as a request to remove the setting.
void MainConfig::setObjectIfChanged(const QVariant& value, const QVariant& current, const QString& key)
{
    if (!value.isValid() || value == current)
        return;
    setConfigInfoValue(value, key);
}

// ---- Saving ----

bool MainConfig::saveForKey(const QString& key, QString* error)
{
    // With an empty key every cached entry named in the tables is written; with a key, only that
    // one. Names missing from the cache leave the store's value untouched.
    auto write = [&](const QString& name, WriteKind kind) {
        if (!key.isEmpty() && key != name)
            return;
        const auto cached = configInfos_.constFind(name);
        if (cached == configInfos_.constEnd())
            return;
        // The kind selects the store's typed setter; Object passes the QVariant unchanged.
        switch (kind) {
        case WriteKind::Object:
            defaults_.setObject(*cached, name);
            break;
        case WriteKind::Url:
            defaults_.setURL(cached->toUrl(), name);
            break;
        case WriteKind::Integer:
            defaults_.setInteger(cached->toLongLong(), name);
            break;
        case WriteKind::Double:
            defaults_.setDouble(cached->toDouble(), name);
            break;
        }
    };
    // Order: keys before the sign-ins, then one dictionary per sign-in site, then the rest.
    // saveForKey("sortByType") still walks all three lists but writes a single value.
    for (const SavedKey& k : kKeysBeforeSignIns)
        write(QString::fromLatin1(k.key), k.kind);
    // Sign-in keys are in neither table; each comes from keyNameByWebsiteType for a type in
    // kShareSignInWebsiteTypes.
    for (int type : supportedShareWebsiteTypes())
        write(keyNameByWebsiteType(type), WriteKind::Object);
    for (const SavedKey& k : kKeysAfterSignIns)
        write(QString::fromLatin1(k.key), k.kind);
    // Synchronize runs even when no entry matched the key; its result is returned, and the music
    // list is saved afterwards in every case.
    const bool saved = defaults_.synchronize(error);
    musicList_->save();
    return saved;
}

bool MainConfig::save(bool synchronizeAnyway, QString* error)
{
    // dirty_ is cleared before the write, so after a failed save a later save() writes nothing
    // again unless another change sets the flag; with synchronizeAnyway it still calls
    // synchronize.
    if (dirty_) {
        dirty_ = false;
        return saveForKey(QString(), error);
    }
    // When clean, synchronizeAnyway still calls synchronize; without it the call returns true
    // having done nothing.
    return !synchronizeAnyway || defaults_.synchronize(error);
}

// ---- Sites ----

std::vector<int> MainConfig::supportedShareWebsiteTypes() const
{
    // Returns a new copy of the constant list on each call; saveForKey iterates it to write the
    // sign-ins.
    return std::vector<int>(std::begin(kShareSignInWebsiteTypes), std::end(kShareSignInWebsiteTypes));
}

// Accepts Facebook through Tumblr as one range, which assumes those enum values are consecutive,
// plus the email and photo library types.
bool MainConfig::isShareTypeSupported(qint64 type)
{
    return (type >= ShareWebsiteTypeFacebook && type <= ShareWebsiteTypeTumblr) || type == ShareWebsiteTypeEmail ||
           type == ShareWebsiteTypePhotoLibrary;
}

// Only the four sign-in sites have a key, and these strings are stored data. Any other type gives
// an empty string, which the callers here treat as nothing to do.
QString MainConfig::keyNameByWebsiteType(qint64 type)
{
    switch (type) {
    case ShareWebsiteTypeFacebook:
        return QStringLiteral("shareLoginInfoFaceBook");
    case ShareWebsiteTypeFlickr:
        return QStringLiteral("shareLoginInfoFlickr");
    case ShareWebsiteTypeTwitter:
        return QStringLiteral("shareLoginInfoTwitter");
    case ShareWebsiteTypeTumblr:
        return QStringLiteral("shareLoginInfoTumblr");
    default:
        return {};
    }
}

// ---- Yes/no helpers ----

bool MainConfig::yesNo12(const char* key, bool defaultYes)
{
    // Stored as 1 for yes and 2 for no, so 0 can mean unset and is replaced by the default; any
    // value other than 1 reads as no. E.g. defaultYes with a stored 0 gives 1, so true.
    return integerValueForKey(QString::fromLatin1(key), defaultYes ? 1 : 2, 0) == 1;
}

void MainConfig::setYesNo12(const char* key, bool yes, bool current)
{
    // The current flag is mapped the same way, so setIntegerValue can skip an unchanged value.
    setIntegerValue(yes ? 1 : 2, QString::fromLatin1(key), current ? 1 : 2);
}

bool MainConfig::yesNo01(const char* key)
{
    // Here 0 means both unset and no, so the default is false and any nonzero value reads as yes.
    return integerValueForKey(QString::fromLatin1(key), 0, 0) != 0;
}

void MainConfig::setYesNo01(const char* key, bool yes, bool current)
{
    setIntegerValue(yes ? 1 : 0, QString::fromLatin1(key), current ? 1 : 0);
}

// Each getter below reads through yesNo12 with its stated default; each setter passes its own
// getter's result as the current value.
bool MainConfig::photoBinVisible() { return yesNo12(kPhotoBinVisibleMode, true); }
void MainConfig::setPhotoBinVisible(bool v) { setYesNo12(kPhotoBinVisibleMode, v, photoBinVisible()); }
bool MainConfig::slideshowRandomPlayMode() { return yesNo12(kSlideshowPlayMode, false); }
void MainConfig::setSlideshowRandomPlayMode(bool v) { setYesNo12(kSlideshowPlayMode, v, slideshowRandomPlayMode()); }
bool MainConfig::slideshowMute() { return yesNo12(kSlideshowVolumeMode, false); }
void MainConfig::setSlideshowMute(bool v) { setYesNo12(kSlideshowVolumeMode, v, slideshowMute()); }
bool MainConfig::mouseWheelEnabled() { return yesNo12(kMouseWheelEnabled, true); }
void MainConfig::setMouseWheelEnabled(bool v) { setYesNo12(kMouseWheelEnabled, v, mouseWheelEnabled()); }
bool MainConfig::zoomWhileMouseWheel() { return yesNo12(kMouseWheelMode, true); }
void MainConfig::setZoomWhileMouseWheel(bool v) { setYesNo12(kMouseWheelMode, v, zoomWhileMouseWheel()); }
bool MainConfig::animationZoom() { return yesNo12(kZoomMode, true); }
void MainConfig::setAnimationZoom(bool v) { setYesNo12(kZoomMode, v, animationZoom()); }

// These use 0/1 storage, so each reads false until it is set.
bool MainConfig::defaultViewerConfigured() { return yesNo01(kDefaultViewerConfigured); }
void MainConfig::setDefaultViewerConfigured(bool v) { setYesNo01(kDefaultViewerConfigured, v, defaultViewerConfigured()); }
bool MainConfig::userHasDoneRate() { return yesNo01(kUserHasDoneRate); }
void MainConfig::setUserHasDoneRate(bool v) { setYesNo01(kUserHasDoneRate, v, userHasDoneRate()); }
bool MainConfig::loveTipsAlreadyShowed() { return yesNo01(kLoveTipsAlreadyShowed); }
void MainConfig::setLoveTipsAlreadyShowed(bool v) { setYesNo01(kLoveTipsAlreadyShowed, v, loveTipsAlreadyShowed()); }
bool MainConfig::exitFavoriteTipsAlreadyShowed() { return yesNo01(kExitFavoriteTipsAlreadyShowed); }
void MainConfig::setExitFavoriteTipsAlreadyShowed(bool v)
{
    setYesNo01(kExitFavoriteTipsAlreadyShowed, v, exitFavoriteTipsAlreadyShowed());
}
bool MainConfig::keepPrevScaleWhenNavFile() { return yesNo01(kKeepPrevScaleWhenNavFile); }
void MainConfig::setKeepPrevScaleWhenNavFile(bool v) { setYesNo01(kKeepPrevScaleWhenNavFile, v, keepPrevScaleWhenNavFile()); }
bool MainConfig::viewPhotosInSubfolder() { return yesNo01(kViewPhotosInSubfolder); }
void MainConfig::setViewPhotosInSubfolder(bool v) { setYesNo01(kViewPhotosInSubfolder, v, viewPhotosInSubfolder()); }
bool MainConfig::useDesktopColours() { return yesNo01(kUseDesktopColours); }
void MainConfig::setUseDesktopColours(bool v) { setYesNo01(kUseDesktopColours, v, useDesktopColours()); }

// ---- Integer settings ----

qint64 MainConfig::curShareType()
{
    // A stored 0 and any unsupported type both fall back to Facebook.
    const qint64 type = integerValueForKey(QString::fromLatin1(kCurShareWebsiteType), ShareWebsiteTypeFacebook, 0);
    return isShareTypeSupported(type) ? type : qint64(ShareWebsiteTypeFacebook);
}

void MainConfig::setCurShareType(qint64 type)
{
    // The comparison uses the repaired value: with an unsupported type stored, setting Facebook is
    // skipped and the stored number stays.
    setIntegerValue(type, QString::fromLatin1(kCurShareWebsiteType), curShareType());
}

qint64 MainConfig::sortByType()
{
    const qint64 type = integerValueForKey(QString::fromLatin1(kSortByType), 1, 0);
    const qint64 flag = type & kSortDescendingFlag;
    // Only the base is checked; a valid base keeps its flag, e.g. 0x1002 is returned unchanged.
    if (!isValidSortBase(type & ~kSortDescendingFlag))
        return flag + 1;
    return type;
}

void MainConfig::setSortByType(qint64 type)
{
    // Zero is refused here as well as being the unset marker when reading.
    if (type == 0)
        return;
    setIntegerValue(type, QString::fromLatin1(kSortByType), sortByType());
}

const std::vector<qint64>& MainConfig::slideshowEffectDurations()
{
    // Filled on first use and not changed afterwards; callers get a reference to this member.
    if (arraySlideshowEffectDurations_.empty())
        arraySlideshowEffectDurations_ = {1, 2, 3, 4, 5, 10, 20, 30};
    return arraySlideshowEffectDurations_;
}

qint64 MainConfig::curSlideshowEffectDuration()
{
    const qint64 seconds = integerValueForKey(QString::fromLatin1(kCurSlideshowEffectDuration), 2, 0);
    const auto& offered = slideshowEffectDurations();
    // Any stored duration not offered, e.g. 7, reads as 2 seconds.
    return std::find(offered.begin(), offered.end(), seconds) != offered.end() ? seconds : 2;
}

void MainConfig::setCurSlideshowEffectDuration(qint64 seconds)
{
    // As with the share type, the comparison is against the repaired value.
    setIntegerValue(seconds, QString::fromLatin1(kCurSlideshowEffectDuration), curSlideshowEffectDuration());
}

qint64 MainConfig::lastSlideshowTransitionStyle()
{
    // Only a stored 13 is replaced by 0; a stored 0 is a real style, and values above 13 pass
    // through unchanged.
    return integerValueForKey(QString::fromLatin1(kCurSlideshowTransitionStyle), 0, kTransitionStyleLimit);
}

// Tab 2 is used when nothing nonzero is stored.
qint64 MainConfig::curOptionTabType() { return integerValueForKey(QString::fromLatin1(kCurOptionTabType), 2, 0); }
void MainConfig::setCurOptionTabType(qint64 tab)
{
    setIntegerValue(tab, QString::fromLatin1(kCurOptionTabType), curOptionTabType());
}

// Zero is both the default and the unset marker.
qint64 MainConfig::runCountBeforeRate() { return integerValueForKey(QString::fromLatin1(kRunCountBeforeRate), 0, 0); }
void MainConfig::setRunCountBeforeRate(qint64 count)
{
    setIntegerValue(count, QString::fromLatin1(kRunCountBeforeRate), runCountBeforeRate());
}

qint64 MainConfig::filePropertyMask()
{
    const QString key = QString::fromLatin1(kFilePropertyMaskNumber);
    // A cached or stored value under the current key wins, whatever its number, including 0.
    const QVariant value = configInfoValueForKey(key);
    if (value.isValid())
        return value.toLongLong();
    // Older versions kept the mask as a plain integer under another key; carry it over so that the
    // next save writes it under the new key.
    qint64 mask = defaults_.integerForKey(QString::fromLatin1(kFilePropertyMaskLegacy));
    // A 0 under the older key counts as no mask, so the default is used.
    if (mask == 0)
        mask = kDefaultFilePropertyMask;
    // No dirty flag is set, so the value reaches the current key only when some other change leads
    // to a full save.
    configInfos_.insert(key, QVariant::fromValue<qint64>(mask));
    return mask;
}

void MainConfig::setFilePropertyMask(qint64 mask)
{
    // There is no comparison with the current mask, so setting an unchanged mask still dirties the
    // config or triggers an autosave.
    setConfigInfoValue(QVariant::fromValue<qint64>(mask), QString::fromLatin1(kFilePropertyMaskNumber));
}

// ---- Other settings ----

QUrl MainConfig::lastSaveAsDirUrl() { return urlForKey(QString::fromLatin1(kLastSaveAsDirUrl)); }
// setUrl ignores empty URLs, so these directories cannot be cleared through the setters.
void MainConfig::setLastSaveAsDirUrl(const QUrl& url) { setUrl(url, QString::fromLatin1(kLastSaveAsDirUrl)); }
QUrl MainConfig::lastSaveDirUrlForFavFile() { return urlForKey(QString::fromLatin1(kLastSaveDirUrlForFavFile)); }
void MainConfig::setLastSaveDirUrlForFavFile(const QUrl& url)
{
    setUrl(url, QString::fromLatin1(kLastSaveDirUrlForFavFile));
}

double MainConfig::favoriteThumbZoomValue()
{
    const QString key = QString::fromLatin1(kFavoriteThumbZoomValue);
    const auto cached = configInfos_.constFind(key);
    if (cached != configInfos_.constEnd())
        return cached->toDouble();
    double value = defaults_.doubleForKey(key);
    // Written so that a stored NaN falls back to the default too.
    if (!(value >= 92 && value <= 808))
        value = kDefaultFavoriteThumbZoom;
    // The range check runs only when loading; a value cached by the setter is returned even
    // outside 92 to 808.
    configInfos_.insert(key, value);
    return value;
}

void MainConfig::setFavoriteThumbZoomValue(double value)
{
    // NaN is refused explicitly because it never compares equal to the current value.
    if (value == favoriteThumbZoomValue() || std::isnan(value))
        return;
    setConfigInfoValue(value, QString::fromLatin1(kFavoriteThumbZoomValue));
}

QVariantMap MainConfig::curSlideshowThemeID()
{
    const QString key = QString::fromLatin1(kCurSlideShowThemeID);
    const QVariant value = configInfoValueForKey(key);
    // A stored theme dictionary is returned without checking its fields.
    if (value.isValid())
        return value.toMap();
    // Older versions kept only the 2D transition style; it names a theme of type 0.
    const QString legacyKey = QString::fromLatin1(kCurSlideshowTransitionStyle);
    // Tests whether the key is present rather than the integer read, so a stored style 0 still
    // counts. E.g. stored style 5 gives {SlideshowType: 0, ThemeID: 5, ThemeGroupID: 0}.
    if (defaults_.dictionaryRepresentation().contains(legacyKey)) {
        const qint64 style = defaults_.integerForKey(legacyKey);
        // For 13 or above nothing is cached, so each call repeats the check and returns an empty
        // map.
        if (style < kTransitionStyleLimit) {
            QVariantMap themeID;
            themeID.insert(kThemeSlideshowType, QVariant::fromValue<qint64>(0));
            themeID.insert(kThemeID, QVariant::fromValue<qint64>(style));
            themeID.insert(kThemeGroupID, QVariant::fromValue<qint64>(0));
            configInfos_.insert(key, themeID);
            return themeID;
        }
    }
    return {};
}

void MainConfig::setCurSlideshowThemeID(const QVariantMap& themeID)
{
    if (themeID.isEmpty() || themeID == curSlideshowThemeID())
        return;
    setConfigInfoValue(themeID, QString::fromLatin1(kCurSlideShowThemeID));
    // A type-0 theme also updates the transition style key, keeping the older key in step for 2D
    // themes; other types leave it alone.
    if (themeID.value(kThemeSlideshowType).toLongLong() == 0) {
        setIntegerValue(themeID.value(kThemeID).toLongLong(), QString::fromLatin1(kCurSlideshowTransitionStyle),
                        lastSlideshowTransitionStyle());
    }
}

QString MainConfig::batchRenameConfigNameBase() { return stringValueForKey(QString::fromLatin1(kBatchRenameConfigNameBase)); }
void MainConfig::setBatchRenameConfigNameBase(const QString& nameBase)
{
    // A null string is ignored, while an empty non-null string can still be stored.
    if (nameBase.isNull())
        return;
    // Compared with the raw cached or stored QVariant, not with the getter's string.
    setObjectIfChanged(nameBase, configInfoValueForKey(QString::fromLatin1(kBatchRenameConfigNameBase)),
                       QString::fromLatin1(kBatchRenameConfigNameBase));
}

QVariantMap MainConfig::batchResizeConfigInfo() { return mapValueForKey(QString::fromLatin1(kBatchResizeConfigInfo)); }
void MainConfig::setBatchResizeConfigInfo(const QVariantMap& info)
{
    // An empty map never replaces a stored one.
    if (info.isEmpty() || info == batchResizeConfigInfo())
        return;
    setConfigInfoValue(info, QString::fromLatin1(kBatchResizeConfigInfo));
}

QVariantMap MainConfig::batchConvertConfigInfo() { return mapValueForKey(QString::fromLatin1(kBatchConvertConfigInfo)); }
void MainConfig::setBatchConvertConfigInfo(const QVariantMap& info)
{
    if (info.isEmpty() || info == batchConvertConfigInfo())
        return;
    setConfigInfoValue(info, QString::fromLatin1(kBatchConvertConfigInfo));
}

std::optional<QRectF> MainConfig::mainWindowFrame()
{
    const QVariantMap dict = mapValueForKey(QString::fromLatin1(kMainWindowFrame));
    if (dict.isEmpty())
        return std::nullopt;
    // Missing fields read as 0, as in pointFromDictionary.
    return QRectF(dict.value(kOriginalX).toFloat(), dict.value(kOriginalY).toFloat(),
                  dict.value(kSizeWidth).toFloat(), dict.value(kSizeHeight).toFloat());
}

void MainConfig::setMainWindowFrame(std::optional<QRectF> frame)
{
    const QRectF rect = frame.value_or(QRectF());
    // Both nullopt and a zero rectangle are ignored, so a stored frame is never cleared; e.g.
    // nullopt with nothing stored stops at the first test.
    if (frame == mainWindowFrame() || rect == QRectF())
        return;
    QVariantMap dict;
    // Narrowed to float to match what mainWindowFrame reads back.
    dict.insert(kOriginalX, static_cast<float>(rect.x()));
    dict.insert(kOriginalY, static_cast<float>(rect.y()));
    dict.insert(kSizeWidth, static_cast<float>(rect.width()));
    dict.insert(kSizeHeight, static_cast<float>(rect.height()));
    setConfigInfoValue(dict, QString::fromLatin1(kMainWindowFrame));
}

// Both origins use the point helpers, so a zero origin is never written.
std::optional<QPointF> MainConfig::navigationWindowOrigin() { return pointValueForKey(QString::fromLatin1(kNavigationWindowOrigin)); }
void MainConfig::setNavigationWindowOrigin(std::optional<QPointF> origin)
{
    setPointValue(origin, QString::fromLatin1(kNavigationWindowOrigin));
}
std::optional<QPointF> MainConfig::infoWindowOrigin() { return pointValueForKey(QString::fromLatin1(kInfoWindowOrigin)); }
void MainConfig::setInfoWindowOrigin(std::optional<QPointF> origin)
{
    setPointValue(origin, QString::fromLatin1(kInfoWindowOrigin));
}

QVariantMap MainConfig::prevAssociatedApps() { return mapValueForKey(QString::fromLatin1(kPrevAssociatedApps)); }
void MainConfig::setPrevAssociatedApps(const QVariantMap& apps)
{
    // An empty map never replaces the stored one.
    if (apps.isEmpty() || apps == prevAssociatedApps())
        return;
    setConfigInfoValue(apps, QString::fromLatin1(kPrevAssociatedApps));
}

QString MainConfig::runVersionBeforeRate() { return stringValueForKey(QString::fromLatin1(kRunVersionBeforeRate)); }
void MainConfig::setRunVersionBeforeRate(const QString& version)
{
    // As with the rename name base, only a null string is refused.
    if (version.isNull())
        return;
    setObjectIfChanged(version, configInfoValueForKey(QString::fromLatin1(kRunVersionBeforeRate)),
                       QString::fromLatin1(kRunVersionBeforeRate));
}

// ---- Sign-ins ----

std::optional<ShareAutoLoginInfo> MainConfig::shareAutoLoginInfoForWebsite(qint64 type)
{
    const QString key = keyNameByWebsiteType(type);
    // Unknown site types and missing entries both give nullopt.
    if (key.isEmpty())
        return std::nullopt;
    const QVariantMap dict = mapValueForKey(key);
    if (dict.isEmpty())
        return std::nullopt;
    return ShareAutoLoginInfo(dict);
}

void MainConfig::setShareAutoLoginInfo(const std::optional<ShareAutoLoginInfo>& info, qint64 forWebsite,
                                       bool saveImmediately)
{
    const QString key = keyNameByWebsiteType(forWebsite);
    if (!info || key.isEmpty())
        return;
    // Goes straight into the cache, bypassing setConfigInfoValue: there is no comparison with the
    // old entry, and saveImmediately can force a write even when autosave is off.
    configInfos_.insert(key, info->dictionary());
    if (saveImmediately || autoSaveWhenChanged_)
        saveForKey(key);
    else
        setDirty();
}

void MainConfig::removeAutoLoginInfoByWebsiteType(qint64 type)
{
    const QString key = keyNameByWebsiteType(type);
    if (key.isEmpty())
        return;
    // Removed from both cache and store; clearing only the cache would let the next read load the
    // stored entry again.
    configInfos_.remove(key);
    defaults_.removeObjectForKey(key);
    // A sign-out must not leave the token in the settings file until some later save.
    defaults_.synchronize();
}

// ---- Background music ----

bool MainConfig::isUsingDefaultThemeBkgrdMusic() { return musicList_->isUsingDefaultThemeBkgrdMusic(); }
// The music calls only delegate; saveForKey also saves the music list whenever it runs.
std::vector<LMPathString> MainConfig::recentMusicPaths() { return musicList_->recentMusicPaths(); }
std::optional<LMPathString> MainConfig::curPlayingMusicPath() { return musicList_->curPlayingMusicPath(); }
void MainConfig::setCurPlayingMusic(bool useThemeMusic, const std::optional<LMPathString>& path, bool saveImmediately)
{
    musicList_->setCurPlayingMusic(useThemeMusic, path, saveImmediately);
}
void MainConfig::removeFromRecentMusicPaths(const LMPathString& path, bool saveImmediately)
{
    musicList_->removeFromRecentMusicPaths(path, saveImmediately);
}
