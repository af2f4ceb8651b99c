#include "desktop/RecentlyUsed.h"

#include "foundation/FileHelpers.h"
#include "foundation/FileNames.h"

#include "SharedTextFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kpv {

namespace {

// A list larger than this is not someone's recent files; it is not read into memory.
constexpr qint64 kMaxListBytes = 64 * 1024 * 1024;

std::function<void()>& beforeReplaceHook()
{
    static std::function<void()> hook;
    return hook;
}

QByteArray xmlEscaped(const QString& text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&apos;")).toUtf8();
}

QByteArray timeStamp(const QDateTime& when)
{
    return when.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'000Z'")).toLatin1();
}

QByteArray applicationElement(const RecentlyUsedApplication& app, const QByteArray& when, int count)
{
    return "          <bookmark:application name=\"" + xmlEscaped(app.name) + "\" exec=\"" + xmlEscaped(app.exec) +
           "\" modified=\"" + when + "\" count=\"" + QByteArray::number(count) + "\"/>\n";
}

QByteArray newBookmark(const QByteArray& href, const QString& mimeType, const RecentlyUsedApplication& app,
                       const QByteArray& when)
{
    return "  <bookmark href=\"" + href + "\" added=\"" + when + "\" modified=\"" + when + "\" visited=\"" + when +
           "\">\n"
           "    <info>\n"
           "      <metadata owner=\"http://freedesktop.org\">\n"
           "        <mime:mime-type type=\"" +
           xmlEscaped(mimeType) +
           "\"/>\n"
           "        <bookmark:applications>\n" +
           applicationElement(app, when, 1) +
           "        </bookmark:applications>\n"
           "      </metadata>\n"
           "    </info>\n"
           "  </bookmark>\n";
}

const QByteArray kEmptyList = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<xbel version=\"1.0\"\n"
                              "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
                              "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
                              ">\n"
                              "</xbel>\n";

// Sets attribute `name` of the start tag `tag` to `value`, adding it when missing.
QByteArray withAttribute(QByteArray tag, const QByteArray& name, const QByteArray& value)
{
    const QRegularExpression re(QStringLiteral("(\\s%1=\")[^\"]*(\")").arg(QString::fromLatin1(name)));
    QString text = QString::fromUtf8(tag);
    const QRegularExpressionMatch m = re.match(text);
    if (m.hasMatch()) {
        text.replace(m.capturedStart(), m.capturedLength(), m.captured(1) + QString::fromLatin1(value) + m.captured(2));
        return text.toUtf8();
    }
    const int end = tag.endsWith("/>") ? tag.size() - 2 : tag.size() - 1;
    return tag.insert(end, " " + name + "=\"" + value + "\"");
}

// The edited entry for a file already listed: its times refreshed and this program's use counted.
QByteArray refreshedBookmark(QByteArray element, const RecentlyUsedApplication& app, const QByteArray& when)
{
    const int startEnd = element.indexOf('>');
    QByteArray start = element.left(startEnd + 1);
    start = withAttribute(withAttribute(start, "modified", when), "visited", when);
    element.replace(0, startEnd + 1, start);

    const QByteArray ours = "<bookmark:application name=\"" + xmlEscaped(app.name) + "\"";
    const int at = element.indexOf(ours);
    if (at >= 0) {
        const int tagEnd = element.indexOf('>', at);
        if (tagEnd < 0)
            return element;
        QByteArray tag = element.mid(at, tagEnd + 1 - at);
        const QRegularExpressionMatch count =
            QRegularExpression(QStringLiteral("\\scount=\"(\\d+)\"")).match(QString::fromUtf8(tag));
        const int next = count.hasMatch() ? count.captured(1).toInt() + 1 : 1;
        tag = withAttribute(withAttribute(tag, "modified", when), "count", QByteArray::number(next));
        element.replace(at, tagEnd + 1 - at, tag);
        return element;
    }
    const int close = element.indexOf("</bookmark:applications>");
    if (close >= 0) {
        const int lineStart = element.lastIndexOf('\n', close) + 1;
        element.insert(lineStart, applicationElement(app, when, 1));
    }
    return element;
}

// The bookmark element whose href is `href`: [start, end) in `list`, or start -1.
std::pair<qsizetype, qsizetype> findBookmark(const QByteArray& list, const QByteArray& href)
{
    const QByteArray needle = "href=\"" + href + "\"";
    qsizetype from = 0;
    while (true) {
        const qsizetype start = list.indexOf("<bookmark ", from);
        if (start < 0)
            return {-1, -1};
        const qsizetype tagEnd = list.indexOf('>', start);
        if (tagEnd < 0)
            return {-1, -1};
        const qsizetype close = list.at(tagEnd - 1) == '/' ? tagEnd + 1 : list.indexOf("</bookmark>", tagEnd);
        if (close < 0)
            return {-1, -1};
        const qsizetype end = list.at(tagEnd - 1) == '/' ? close : close + qsizetype(sizeof("</bookmark>") - 1);
        if (list.mid(start, tagEnd - start).contains(needle))
            return {start, end};
        from = end;
    }
}

// The home folder when it does not exist and `folder` is in it or is it, else empty. Nothing is
// made at or above a missing home folder (a session set up wrongly, a home on a volume not
// mounted): the list would leave folders where no home was meant to be, and, for root, the home
// folder itself.
QString missingHomeOf(const QString& folder)
{
    const QByteArray home = encodeFileName(QDir::cleanPath(decodeFileName(qgetenv("HOME"))));
    if (!home.startsWith('/') || home == "/")
        return {};
    const QByteArray path = encodeFileName(QDir::cleanPath(folder));
    if (path != home && !path.startsWith(home + '/'))
        return {};
    struct stat st {};
    if (::stat(home.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return {};
    return decodeFileName(home);
}

// Copies of this program hold the lock for a moment each; one that hangs holding it must not hold
// every photo opened here after it (the list is edited as a photo opens).
constexpr int kLockWaitMs = 1000;

// Takes the lock on `fd` within `ms` milliseconds; false with errno EWOULDBLOCK when it stayed
// held, or the system's reason.
bool lockWithin(int fd, int ms)
{
    for (int waited = 0;; waited += 10) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (waited >= ms) {
            errno = EWOULDBLOCK;
            return false;
        }
        ::usleep(10 * 1000);
    }
}

QString notKeptWithoutHome(const QString& home)
{
    return QStringLiteral("the home folder \"%1\" does not exist; the list of recent files is not kept")
        .arg(displayFileName(home));
}

} // namespace

QString recentlyUsedListPath()
{
    // Bytes kept: the desktop reads the list in the home it names, whatever the name's encoding.
    const QString base = userBaseFolder("XDG_DATA_HOME", ".local/share");
    if (!QDir::isAbsolutePath(base) || QDir::cleanPath(base) == QLatin1String("/.local/share"))
        return {};
    // Said here, once for the run, rather than at every photo opened.
    if (const QString home = missingHomeOf(base); !home.isEmpty()) {
        qWarning("recent files: %s", qUtf8Printable(notKeptWithoutHome(home)));
        return {};
    }
    return base + QStringLiteral("/recently-used.xbel");
}

bool addToRecentlyUsed(const QString& listPath, const QString& filePath, const QString& mimeType,
                       const RecentlyUsedApplication& application, const QDateTime& now, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (listPath.isEmpty() || filePath.isEmpty())
        return fail(QStringLiteral("no list or no file"));
    const QString folder = QFileInfo(listPath).absolutePath();
    if (const QString home = missingHomeOf(folder); !home.isEmpty())
        return fail(notKeptWithoutHome(home));
    if (!makeFolderPath(folder))
        return fail(QStringLiteral("cannot make the folder %1").arg(displayFileName(folder)));

    // Copies of this program take turns. The lock file lives in the session's runtime folder,
    // so the user's data folder gains nothing but the list; it is left for the next turn. A
    // runtime folder that takes no file (read-only) leaves the lock beside the list, where every
    // copy of the session then looks for it, rather than the list unwritten. So does one that is
    // not the user's own and closed to others (a session set up with /tmp): anyone could hold the
    // lock there, and the window would wait for it at every photo opened.
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    struct stat runtimeStatus {};
    const bool privateRuntime = runtime.startsWith(QLatin1Char('/')) &&
                                ::lstat(QFile::encodeName(runtime).constData(), &runtimeStatus) == 0 &&
                                S_ISDIR(runtimeStatus.st_mode) && runtimeStatus.st_uid == ::getuid() &&
                                (runtimeStatus.st_mode & 077) == 0;
    const QString lockName = QStringLiteral("kestrane-viewer-%1.lock")
                                 .arg(QString::fromLatin1(QCryptographicHash::hash(QFile::encodeName(QFileInfo(listPath).absoluteFilePath()),
                                                                                  QCryptographicHash::Sha1)
                                                             .toHex()
                                                             .left(16)));
    const QByteArray besideList = encodeFileName(listPath + QStringLiteral(".lock"));
    const bool inRuntime = privateRuntime && ::access(QFile::encodeName(runtime).constData(), W_OK | X_OK) == 0;
    QByteArray lockPath = inRuntime ? QFile::encodeName(runtime + QLatin1Char('/') + lockName) : besideList;
    int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0 && inRuntime && (errno == EROFS || errno == EACCES || errno == EPERM)) {
        lockPath = besideList;
        lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (lock < 0)
        return fail(QStringLiteral("cannot lock %1: %2").arg(listPath, QString::fromLocal8Bit(std::strerror(errno))));
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lock};
    if (!lockWithin(lock, kLockWaitMs)) {
        if (errno == EWOULDBLOCK)
            return fail(QStringLiteral("%1 is held by another copy of this program; this photo is left out of it")
                            .arg(listPath));
        return fail(QStringLiteral("cannot lock %1: %2").arg(listPath, QString::fromLocal8Bit(std::strerror(errno))));
    }

    // Other programs of the session write the list without this lock, each replacing it whole:
    // a list they replace between this read and the rename is not written over (their entry would
    // be lost), and the edit is made again on theirs.
    const QByteArray href = fileUrlFromName(filePath).toEncoded();
    const QByteArray hrefText = xmlEscaped(QString::fromLatin1(href));
    const QByteArray when = timeStamp(now);
    const SharedTextEdit edit = [&](const QByteArray& read, QByteArray* list, QString* why) {
        *list = read.trimmed().isEmpty() ? kEmptyList : read;
        const qsizetype close = list->lastIndexOf("</xbel>");
        if (!list->contains("<xbel") || close < 0) {
            *why = QStringLiteral("%1 is not a list of recent files; it was left as it is").arg(listPath);
            return false;
        }
        // Escaped from the name's bytes: the entry names the very file, whatever its name holds.
        const auto [start, end] = findBookmark(*list, hrefText);
        if (start >= 0) {
            list->replace(start, end - start, refreshedBookmark(list->mid(start, end - start), application, when));
        } else {
            const qsizetype lineStart = list->lastIndexOf('\n', close) + 1;
            const qsizetype at = list->mid(lineStart, close - lineStart).trimmed().isEmpty() ? lineStart : close;
            list->insert(at, newBookmark(hrefText, mimeType, application, when));
        }
        return true;
    };
    return editSharedTextFile(listPath, kMaxListBytes, edit, beforeReplaceHook(), error);
}

void setRecentlyUsedBeforeReplaceHookForTesting(std::function<void()> hook)
{
    beforeReplaceHook() = std::move(hook);
}

} // namespace kpv
