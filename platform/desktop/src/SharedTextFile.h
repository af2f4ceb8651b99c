#pragma once
// A text file of the session that other programs rewrite whole, none of them taking a lock of
// ours (the list of recent files, the default applications): the edit is made on the file as
// read, and the new file is renamed over it only while it is still the file that was read.
// Another program's newer file is edited again, a few times, rather than written over.

#include <QByteArray>
#include <QString>

#include <functional>

namespace kpv {

// Makes the new text from the text read (empty when there was no file); false, with *why set,
// leaves the file as it is.
using SharedTextEdit = std::function<bool(const QByteArray& text, QByteArray* edited, QString* why)>;

// Reads the file at `path` (a regular file of at most `maxBytes`: a pipe put there would never
// end), edits it and writes it back; a file that appears meanwhile is kept too. `beforeReplace`,
// when set, runs just before the rename (tests change the file there). False, with *error set, on
// a failure or when other programs kept replacing the file.
bool editSharedTextFile(const QString& path, qint64 maxBytes, const SharedTextEdit& edit,
                        const std::function<void()>& beforeReplace, QString* error);

} // namespace kpv
