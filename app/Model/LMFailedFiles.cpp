#include "Model/LMFailedFiles.h"

#include "foundation/FileNames.h"
#include "foundation/Bundle.h"
#include "foundation/FileReplace.h"

namespace {

// A line of the report with each run of characters without a space that is longer than any one
// name (a path of some thousands of bytes) shortened in its middle, its start and its last names
// kept: whole, it would fill the alert and push the reason and "the originals are unchanged" out
// of sight. A name is kept whole, as the user may look for it.
QString readableLine(const QString &line)
{
    constexpr qsizetype kLongestRun = 300;
    QStringList words = line.split(QLatin1Char(' '));
    for (QString &word : words) {
        if (word.size() > kLongestRun)
            word = kpv::elidedInTheMiddle(word, 40, 160);
    }
    return words.join(QLatin1Char(' '));
}

} // namespace

void LMFailedFiles::add(const LMPathString &path, const QString &reason)
{
    m_paths.append(path);
    m_reasons.append(reason);
    if (kpv::isOutOfRoomError(reason))
        ++m_noRoomCount;
}

void LMFailedFiles::addNote(const LMPathString &path, const QString &note)
{
    m_notes.append(QStringLiteral("%1: %2").arg(kpv::displayFileName(LMPathString::lastPathComponent(path.path())), note));
}

QString LMFailedFiles::details() const
{
    const kpv::Bundle &bundle = kpv::Bundle::mainBundle();
    QStringList lines;
    for (qsizetype i = 0; i < m_paths.size() && i < kNamedInReport; ++i) {
        const QString why = m_reasons.value(i).isEmpty() ? bundle.localizedString(QStringLiteral("IDS_FailedForUnknownReason"))
                                                         : m_reasons.value(i);
        lines << readableLine(
            QStringLiteral("%1: %2").arg(kpv::displayFileName(LMPathString::lastPathComponent(m_paths[i].path())), why));
    }
    if (m_paths.size() > kNamedInReport)
        lines << bundle.localizedStringWithFormat(QStringLiteral("IDS_AndMoreFailedFiles"), long(m_paths.size() - kNamedInReport));
    for (qsizetype i = 0; i < m_notes.size() && i < kNamedInReport; ++i)
        lines << readableLine(m_notes[i]);
    if (m_notes.size() > kNamedInReport)
        lines << bundle.localizedStringWithFormat(QStringLiteral("IDS_AndMoreFailedFiles"), long(m_notes.size() - kNamedInReport));
    if (m_stoppedForRoom && m_notTried > 0)
        lines << bundle.localizedStringWithFormat(QStringLiteral("IDS_RunStoppedNoRoom"), long(m_notTried));
    else if (m_stoppedForRoom)
        lines << bundle.localizedString(QStringLiteral("IDS_NoRoomLeft"));
    else if (m_noRoomCount > 0)
        lines << bundle.localizedStringWithFormat(QStringLiteral("IDS_SomeDidNotFit_Fmt"), long(m_noRoomCount));
    if (!m_lostDestination.isEmpty())
        lines << readableLine(bundle.localizedStringWithFormat(QStringLiteral("IDS_RunStoppedDestinationLost_Fmt"),
                                                               kpv::displayFileName(m_lostDestination),
                                                               long(m_notTried)));
    lines << bundle.localizedString(QStringLiteral("IDS_OriginalsUnchanged"));
    return lines.join(QLatin1Char('\n'));
}
