#pragma once

// The files a run over many files (batch convert and resize, copying favourites) could not do,
// each with the reason, told once when the run ends. A file that did not fit in the room left at
// the destination is one failure: a smaller one after it may still fit, so the run goes on. It
// stops when the destination has no room left at all, or has lost its folder, since every later
// file would fail the same way; that is told too.

#include "Model/LMPathString.h"

#include <QList>
#include <QString>
#include <QStringList>

class LMFailedFiles {
public:
    // At most this many files are named in the report; the rest are counted.
    static constexpr qsizetype kNamedInReport = 12;

    // Adds a failed file; a reason saying it did not fit at the destination is counted (noRoomCount).
    void add(const LMPathString &path, const QString &reason);
    // How many of the failed files did not fit in the room left at the destination.
    qsizetype noRoomCount() const { return m_noRoomCount; }

    bool isEmpty() const { return m_paths.isEmpty(); }
    qsizetype size() const { return m_paths.size(); }
    const QList<LMPathString> &paths() const { return m_paths; }
    const QStringList &reasons() const { return m_reasons; }
    // The run must not go on: the destination has no room left at all.
    void stopForRoom() { m_stoppedForRoom = true; }
    bool stoppedForRoom() const { return m_stoppedForRoom; }
    // The run must not go on either: the destination folder went away or stopped taking files
    // (removed, its drive taken out or made read-only) after the run began.
    void stopForDestination(const QString &folder) { m_lostDestination = folder; }
    bool stoppedForDestination() const { return !m_lostDestination.isEmpty(); }
    // A file that was done, but whose new file lacks part of it (pages, depth, the part of the
    // picture that could not be read): told in the same report.
    void addNote(const LMPathString &path, const QString &note);
    bool hasNotes() const { return !m_notes.isEmpty(); }
    // The files not tried because the run stopped.
    void setNotTried(qsizetype count) { m_notTried = count; }
    qsizetype notTried() const { return m_notTried; }

    // The report's text below its title: each failed file's name and why, the notes, that the
    // originals are unchanged, and why the run stopped early when it did.
    QString details() const;

private:
    QList<LMPathString> m_paths;
    QStringList m_reasons;
    QStringList m_notes; // "name: what its new file lacks"
    bool m_stoppedForRoom = false;
    qsizetype m_noRoomCount = 0;
    QString m_lostDestination;
    qsizetype m_notTried = 0;
};
