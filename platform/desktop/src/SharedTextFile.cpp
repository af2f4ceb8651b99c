#include "SharedTextFile.h"

#include "foundation/FileNames.h"
#include "foundation/FileReplace.h"
#include "imageio/FileAccess.h"

namespace kpv {

namespace {

// Edits made again on a file that other programs keep replacing, before giving up.
constexpr int kEditAttempts = 5;

} // namespace

bool editSharedTextFile(const QString& path, qint64 maxBytes, const SharedTextEdit& edit,
                        const std::function<void()>& beforeReplace, QString* error)
{
    QString why;
    const auto fail = [&] {
        if (error)
            *error = why;
        return false;
    };
    for (int attempt = 0; attempt < kEditAttempts; ++attempt) {
        QByteArray text;
        FileIdentity read;
        // Asked by the name's bytes: a home whose name is not UTF-8 holds such files too.
        const bool existed = pathStatus(path).exists;
        if (existed && !readRegularFile(path, maxBytes, &text, &why, &read))
            return fail();
        QByteArray edited;
        if (!edit(text, &edited, &why))
            return fail();
        bool changed = false;
        FileReplaceOptions options;
        // A file that appears meanwhile is kept too (a link with nothing behind it is followed).
        options.createOnly = !existed && !nameTaken(path);
        options.nameTaken = &changed;
        options.beforeRename = [&](const QString&, QString* whyNot) {
            if (beforeReplace)
                beforeReplace();
            if (!existed || fileIdentity(path) == read)
                return true;
            changed = true;
            *whyNot = QStringLiteral("%1 was changed by another program").arg(path);
            return false;
        };
        if (replaceFileContents(path, edited, options, &why))
            return true;
        if (!changed)
            return fail();
    }
    why = QStringLiteral("%1 kept being changed by another program").arg(path);
    return fail();
}

} // namespace kpv
