#include "foundation/FileHelpers.h"
#include "foundation/FileReplace.h"

#include "foundation/FileNames.h"

#include "MFileReplace.h"

#include <algorithm>
#include <array>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace kpv {

namespace {

constexpr const char* kAppFolder = "kestrane-viewer";

QString envPath(const char* name)
{
    const QByteArray value = qgetenv(name);
    // The XDG rules ignore relative paths.
    if (value.isEmpty() || value.at(0) != '/') {
        return {};
    }
    // Its very bytes: a folder whose name is not UTF-8 is still that folder, not a new one made
    // beside it under the name the text would give.
    return QDir::cleanPath(decodeFileName(value));
}

QString homeSub(const char* sub)
{
    // The home folder as the session names it, bytes and all; the toolkit's own reading replaces
    // the bytes that are not UTF-8, and the program's folders went into a copy of the home made
    // beside it (or, where that could not be made, nothing was ever saved).
    const QString home = envPath("HOME");
    return (home.isEmpty() ? QDir::homePath() : home) + QLatin1Char('/') + QLatin1String(sub);
}

// Makes `dir` and each missing folder above it (mode 0700, as the desktop's folders for settings
// are made); false with errno the system's answer for the first that cannot be made, so that a
// home the user may not write says "Permission denied", not that a folder below it is missing.
bool makeFolders(const QByteArray& dir)
{
    struct stat st {};
    if (::stat(dir.constData(), &st) == 0) {
        errno = S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
        return errno == 0;
    }
    const qsizetype slash = dir.lastIndexOf('/');
    if (slash > 0 && !makeFolders(dir.left(slash)))
        return false;
    return ::mkdir(dir.constData(), 0700) == 0 || errno == EEXIST;
}

QString appFolderPath(const char* env, const char* sub)
{
    const QString base = envPath(env);
    return (base.isEmpty() ? homeSub(sub) : base) + QLatin1Char('/') + QLatin1String(kAppFolder);
}

QString appFolderIn(const QString& base, bool privateFolder)
{
    const QString path = base + QLatin1Char('/') + QLatin1String(kAppFolder);
    const QByteArray native = encodeFileName(path);
    makeFolders(native);
    // Closed to other users; what the owner may do stays the owner's choice: a settings folder the
    // user made read-only stays read-only, and the save that cannot be made is told.
    struct stat st {};
    if (privateFolder && ::stat(native.constData(), &st) == 0 && (st.st_mode & 077) != 0) {
        ::chmod(native.constData(), st.st_mode & 0700);
    }
    return path;
}

std::mutex g_tempMutex;
QString g_tempDir;
bool g_tempTried = false;
int g_tempHold = -1;

} // namespace

QString userBaseFolder(const char* variable, const char* underHome)
{
    const QString base = envPath(variable);
    return base.isEmpty() ? homeSub(underHome) : base;
}

bool makeFolderPath(const QString& path)
{
    return !path.isEmpty() && makeFolders(encodeFileName(path));
}

QString configDirectory()
{
    QString base = envPath("XDG_CONFIG_HOME");
    return appFolderIn(base.isEmpty() ? homeSub(".config") : base, true);
}

QString dataDirectory()
{
    QString base = envPath("XDG_DATA_HOME");
    return appFolderIn(base.isEmpty() ? homeSub(".local/share") : base, false);
}

QString cacheDirectory()
{
    QString base = envPath("XDG_CACHE_HOME");
    return appFolderIn(base.isEmpty() ? homeSub(".cache") : base, false);
}

QString temporaryDirectory()
{
    std::lock_guard lock(g_tempMutex);
    if (!g_tempTried) {
        g_tempTried = true;
        QString base = envPath("TMPDIR");
        if (base.isEmpty() || !QFileInfo(base).isDir()) {
            base = QStringLiteral("/tmp");
        }
        QByteArray templ = QFile::encodeName(base + QLatin1String("/kestrane-viewer-XXXXXX"));
        std::vector<char> buffer(templ.constData(), templ.constData() + templ.size() + 1);
        // mkdtemp makes the folder with mode 0700, under a name nobody could have guessed.
        if (::mkdtemp(buffer.data()) != nullptr) {
            g_tempDir = QFile::decodeName(buffer.data());
            // Marked for the life of the process: a later start removes it if this one is killed.
            g_tempHold = holdTemporaryFolder(g_tempDir);
        }
    }
    return g_tempDir;
}

void removeTemporaryDirectory()
{
    std::lock_guard lock(g_tempMutex);
    if (!g_tempDir.isEmpty()) {
        QDir(g_tempDir).removeRecursively();
        g_tempDir.clear();
        if (g_tempHold >= 0)
            ::close(g_tempHold);
        g_tempHold = -1;
    }
    // A later request makes a fresh folder.
    g_tempTried = false;
}

int holdTemporaryFolder(const QString& folder)
{
    // The mark takes its name only once it is locked: a start that clears stale folders at this
    // moment must never find it unlocked and take the folder for a dead run's.
    const QByteArray mark = encodeFileName(folder + QStringLiteral("/.in-use"));
    const QByteArray fresh = mark + ".new";
    const int fd = ::open(fresh.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(fresh.constData(), mark.constData()) != 0) {
        ::unlink(fresh.constData());
        ::close(fd);
        return -1;
    }
    return fd;
}

int removeStaleTemporaryFolders(const QString& parent, const QString& prefix)
{
    int removed = 0;
    const QDir dir(parent);
    const QStringList names = dir.entryList({prefix + QStringLiteral("??????")}, QDir::Dirs | QDir::Hidden |
                                                                                     QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString folder = dir.filePath(name);
        struct stat st {};
        if (::lstat(encodeFileName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        const QByteArray mark = encodeFileName(folder + QStringLiteral("/.in-use"));
        const int fd = ::open(mark.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // Free only when the run that made it has ended.
        const bool stale = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (stale && QDir(folder).removeRecursively())
            ++removed;
        ::close(fd);
    }
    return removed;
}

int removeStaleTemporaryFiles(const QString& folder)
{
    return folder.isEmpty() ? 0 : MFileRemoveStaleTemporaries(encodeFileName(folder).toStdString());
}

bool openRegularFileToRead(const QString& path, QFile* file, QString* why)
{
    const int fd = ::open(encodeFileName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (why)
            *why = fileErrorText(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (why)
            *why = QStringLiteral("it is not a regular file");
        return false;
    }
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (why)
            *why = file->errorString();
        return false;
    }
    return true;
}

bool copyFileToNewName(const QString& from, const QString& to, bool* nameTaken, QString* error, bool* attributesLeftOut,
                       const std::function<bool()>& stop)
{
    if (nameTaken)
        *nameTaken = false;
    if (attributesLeftOut)
        *attributesLeftOut = false;
    const auto fail = [error](const QString& what, int err) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(what, fileErrorText(err));
        return false;
    };
    // Never blocks on a pipe or device named like a photo.
    const int in = ::open(encodeFileName(from).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (in < 0)
        return fail(QStringLiteral("cannot read %1").arg(displayFileName(from)), errno);
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        if (error)
            *error = QStringLiteral("cannot read %1: it is not a regular file").arg(displayFileName(from));
        return false;
    }
    std::string temp;
    const QByteArray target = encodeFileName(to);
    // The copy is no more open to others than the photo: a private one stays private.
    const int out = MFileCreateBeside(target.toStdString(), st.st_mode & 0777, &temp);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return fail(QStringLiteral("cannot write %1").arg(displayFileName(to)), err);
    }
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    bool writeFailed = false;
    bool stopped = false;
    int err = 0;
    for (;;) {
        // A large photo on a slow disk takes long: whoever waits for the copy to end is not kept
        // waiting for the rest of it.
        if (stop && stop()) {
            ok = false;
            stopped = true;
            break;
        }
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            err = errno;
            break;
        }
        if (!MFileWriteAll(out, buffer.data(), size_t(n))) {
            ok = false;
            writeFailed = true;
            err = errno;
            break;
        }
    }
    ::close(in);
    // An exact copy keeps the tags and comments too.
    if (ok && !copyUserAttributes(from, out) && attributesLeftOut)
        *attributesLeftOut = true;
    // And its dates: a copy sorted by date in a file manager or a grid stands where the photo
    // does, not at the moment it was copied. A folder whose file system refuses them still takes
    // the copy.
    if (ok) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        (void)::futimens(out, times);
    }
    if (!ok) {
        ::close(out);
        ::unlink(temp.c_str());
        if (stopped) {
            if (error)
                *error = QStringLiteral("the copy of %1 was stopped").arg(displayFileName(from));
            return false;
        }
        // Which side failed matters to the user: a full or failing destination is not a bad photo.
        return fail(writeFailed ? QStringLiteral("cannot write %1").arg(displayFileName(to))
                                : QStringLiteral("cannot read %1").arg(displayFileName(from)),
                    err);
    }
    // A full disk can show only when the data reaches it.
    if (!MFileSyncAndClose(out)) {
        err = errno;
        ::unlink(temp.c_str());
        return fail(QStringLiteral("cannot write %1").arg(displayFileName(to)), err);
    }
    if (!renameWithoutReplacing(QByteArray::fromStdString(temp), target)) {
        err = errno;
        ::unlink(temp.c_str());
        if (err == EEXIST && nameTaken)
            *nameTaken = true;
        return fail(QStringLiteral("cannot write %1").arg(displayFileName(to)), err);
    }
    MFileSyncFolderOf(target.toStdString());
    return true;
}

int removeStaleTemporaryFilesOfOwnFolders(const QStringList& more)
{
    int removed = 0;
    QStringList folders{appFolderPath("XDG_CONFIG_HOME", ".config"), appFolderPath("XDG_DATA_HOME", ".local/share"),
                        appFolderPath("XDG_CACHE_HOME", ".cache")};
    folders += more;
    folders.removeDuplicates();
    for (const QString& folder : std::as_const(folders))
        removed += removeStaleTemporaryFiles(folder);
    return removed;
}

namespace {

// The letter an accented Latin or Greek letter is written on ("É" gives "E", "ǘ" gives
// "u"), the character itself for any other. Letters of other alphabets keep their own place: there
// a letter with a mark is often a letter of its own.
char16_t plainLetter(char16_t c)
{
    static const std::array<char16_t, 0x2000> table = [] {
        std::array<char16_t, 0x2000> t{};
        for (char16_t u = 0; u < t.size(); ++u) {
            char16_t base = u;
            const bool latinOrGreek = (u >= 0xC0 && u < 0x400) || u >= 0x1E00;
            while (latinOrGreek && QChar(base).decompositionTag() == QChar::Canonical) {
                const QString parts = QChar(base).decomposition();
                const bool marksOnly = parts.size() >= 2 && std::all_of(parts.begin() + 1, parts.end(), [](QChar m) {
                                           return m.category() == QChar::Mark_NonSpacing;
                                       });
                if (!marksOnly || parts.at(0).isSurrogate())
                    break;
                base = parts.at(0).unicode();
            }
            t[u] = base;
        }
        return t;
    }();
    return c < table.size() ? table[c] : c;
}

// The key of one character outside a digit run: a decimal digit of any script stands for its ASCII
// digit, everything else for its case-folded self. Digits of every script then sit in one place
// among the other characters, so that "a1" and "a\u0661" (equal by value) relate to "ab" alike.
// The dotted capital I and the dotless small i of Turkish stand for i, as they match when typed
// (matchingKey): "İzmir" sorts among the names with i, not after z.
// Latin and Greek letters with accents stand for their plain letter: "Église" sorts beside
// "Eglise" and "Ämter" beside "Amt", not after "zebra" as their code points would place them.
// The accents decide only between names that are otherwise equal (accentKey).
char32_t characterKey(QChar c)
{
    if (c.isDigit())
        return char32_t(U'0' + c.digitValue());
    if (c == u'\u0130' || c == u'\u0131')
        return U'i';
    return char32_t(QChar(plainLetter(c.unicode())).toCaseFolded().unicode());
}

// A mark written after its letter (a name spelt decomposed, as some systems store names) adds an
// accent to the letter before it: like a precomposed accent, it decides only between names that
// are otherwise equal.
bool isAccentMark(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x300 && u <= 0x36F) || (u >= 0x1DC0 && u <= 0x1DFF);
}

// What sets apart names whose letters and numbers are equal: their accents first, then their case.
// The digits are left out (their runs are told apart by the keys after this one).
QString accentKey(QStringView text)
{
    QString folded;
    folded.reserve(text.size());
    for (const QChar c : text)
        folded += c == u'\u0130' || c == u'\u0131' ? QChar(u'i') : c.toCaseFolded();
    QString key = folded.normalized(QString::NormalizationForm_D);
    key.removeIf([](QChar c) { return c.isDigit(); });
    return key;
}

} // namespace

QString matchingKey(QStringView text)
{
    QString key = text.toString().toCaseFolded();
    for (QChar& c : key)
        if (c == u'\u0130' || c == u'\u0131')
            c = u'i';
    return key;
}

int naturalCompare(QStringView a, QStringView b)
{
    // Three keys, each deciding only when the ones before are equal: the characters and run values,
    // then the lengths of the first runs that differ in leading zeros, then the code points of the
    // digits (so that digits of different scripts with equal values still have a fixed order).
    qsizetype i = 0;
    qsizetype j = 0;
    int tieBreak = 0;
    int scriptBreak = 0;
    while (i < a.size() && j < b.size()) {
        const QChar ca = a[i];
        const QChar cb = b[j];
        if (isAccentMark(ca) || isAccentMark(cb)) {
            i += isAccentMark(ca) ? 1 : 0;
            j += isAccentMark(cb) ? 1 : 0;
            continue;
        }
        if (ca.isDigit() && cb.isDigit()) {
            qsizetype ai = i;
            qsizetype bj = j;
            while (ai < a.size() && a[ai].isDigit() && a[ai].digitValue() == 0) ++ai;
            while (bj < b.size() && b[bj].isDigit() && b[bj].digitValue() == 0) ++bj;
            qsizetype ae = ai;
            qsizetype be = bj;
            while (ae < a.size() && a[ae].isDigit()) ++ae;
            while (be < b.size() && b[be].isDigit()) ++be;
            // Values of any length: more significant digits means larger.
            if (ae - ai != be - bj) {
                return ae - ai < be - bj ? -1 : 1;
            }
            for (qsizetype k = 0; k < ae - ai; ++k) {
                const int da = a[ai + k].digitValue();
                const int db = b[bj + k].digitValue();
                if (da != db) {
                    return da < db ? -1 : 1;
                }
            }
            if (tieBreak == 0 && (ae - i) != (be - j)) {
                tieBreak = (ae - i) < (be - j) ? -1 : 1;
            }
            if (scriptBreak == 0) {
                for (qsizetype k = 0; k < std::min(ae - i, be - j); ++k) {
                    const char16_t ua = a[i + k].unicode();
                    const char16_t ub = b[j + k].unicode();
                    if (ua != ub) {
                        scriptBreak = ua < ub ? -1 : 1;
                        break;
                    }
                }
            }
            i = ae;
            j = be;
            continue;
        }
        const char32_t fa = characterKey(ca);
        const char32_t fb = characterKey(cb);
        if (fa != fb) {
            return fa < fb ? -1 : 1;
        }
        ++i;
        ++j;
    }
    while (i < a.size() && isAccentMark(a[i]))
        ++i;
    while (j < b.size() && isAccentMark(b[j]))
        ++j;
    if (i < a.size()) {
        return 1;
    }
    if (j < b.size()) {
        return -1;
    }
    // Equal letters and numbers: the name without accents first ("Eglise" before "Église"),
    // and only then the case and the digits' spelling.
    const auto plain = [](QStringView s) {
        return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
    };
    if (!plain(a) || !plain(b)) {
        const QString ka = accentKey(a);
        const QString kb = accentKey(b);
        if (ka != kb) {
            return ka < kb ? -1 : 1;
        }
    }
    return tieBreak != 0 ? tieBreak : scriptBreak;
}

} // namespace kpv
