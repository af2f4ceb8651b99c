#pragma once
// One file of the thumbnail mode's grid. Its identifier joins the path and the modification date
// the item was made for, so the browser's cached picture is dropped when the file changes. An
// item made with a date source reads the date when it is first needed (when its cell comes into
// sight), so that a folder of thousands of files is laid out without touching each file.

#include "Browse/LMImageBrowserItem.h"

#include "Model/LMPathString.h"

#include <QDateTime>
#include <cstdint>
#include <functional>
#include <memory>

struct stat;

class ThumbImageBrowserItem : public LMImageBrowserItem {
public:
    using DateSource = std::function<QDateTime(const LMPathString&)>;

    ThumbImageBrowserItem(const LMPathString& filePath, const QDateTime& fileModificationDate);
    ThumbImageBrowserItem(const LMPathString& filePath, DateSource dateSource);

    const LMPathString& filePath() const { return m_filePath; }
    const QDateTime& fileModificationDate() const;
    // Whether the date was read (or given) already.
    bool hasFileModificationDate() const { return m_hasDate; }
    QString imageUID() const override;
    QString imageRepresentation() const override { return m_filePath.path(); }
    // The file the date was read from (see FileStamp): a picture read of another file that stood
    // at the path under the same date is not shown for this one.
    QString imageVersion() const override;
    // What a look at the file found: nothing new, another date (rewritten, or gone), or another
    // file under the same date: one put there by a program that keeps the dates of what it
    // copies, or rewritten with its old date set again.
    enum class Change { None, Dated, Replaced };
    // Asks for the file to be looked at again before the item is next used; `keepIfGone`: a file
    // found gone keeps the item as it is. Only items whose date was read are marked.
    void markForLook(bool keepIfGone);
    bool isMarkedForLook() const { return m_markedForLook || m_hidden; }
    // Looks at a marked file once and brings the date, identifier and version up to date.
    Change lookAgain();

private:
    void makeImageUID() const;

    LMPathString m_filePath;
    DateSource m_dateSource;
    mutable QDateTime m_fileModificationDate;
    mutable QString m_imageUID;
    mutable bool m_hasDate = false;
    // The file the date was read from: which file it is, and when it last changed in any way (a
    // write sets that time, whatever date the writer sets afterwards).
    struct FileStamp {
        bool valid = false;
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = 0, changedSecs = 0, changedNsec = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp fileStamp(const LMPathString& path);
    static FileStamp fileStamp(const struct stat& st);
    void takeFileStamp() const;
    mutable FileStamp m_fileStamp;
    mutable QString m_imageVersion;
    bool m_markedForLook = false;
    // The file could not be looked at (its folder's rights taken away), though it is there: it is
    // looked at again each time its cell is drawn, until it can be.
    mutable bool m_hidden = false;
    bool m_keepIfGone = false;
};

using ThumbImageBrowserItemPtr = std::shared_ptr<ThumbImageBrowserItem>;
