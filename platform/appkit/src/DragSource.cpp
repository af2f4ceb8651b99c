#include "appkit/DragSource.h"

#include "appkit/View.h"
#include "foundation/FileNames.h"

#include <QDrag>
#include <QIcon>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPixmap>
#include <QStyle>
#include <QWidget>

namespace kpv {

namespace {
// The desktop's icon for the first file's kind, or the plain file icon where the theme has none.
// The kind comes from the name alone: the file is not opened.
QImage fileIcon(const QWidget& widget, const QList<QUrl>& urls)
{
    constexpr int kSide = 64;
    const QMimeType kind = QMimeDatabase().mimeTypeForFile(urls.first().path(), QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(kind.iconName(), QIcon::fromTheme(kind.genericIconName()));
    if (icon.isNull())
        icon = widget.style()->standardIcon(QStyle::SP_FileIcon);
    return icon.pixmap(kSide, kSide).toImage();
}
} // namespace

unsigned long DragSource::dragFiles(View* view, const QList<QUrl>& urls, unsigned long allowed, const QImage& picture)
{
    QWidget* widget = view ? view->widget() : nullptr;
    if (!widget || urls.isEmpty())
        return 0;
    Qt::DropActions actions;
    if (allowed & 1)
        actions |= Qt::CopyAction;
    if (allowed & 2)
        actions |= Qt::LinkAction;
    if (allowed & 16)
        actions |= Qt::MoveAction;
    if (!actions)
        return 0;
    auto* drag = new QDrag(widget); // owned by the widget; Qt deletes it after exec
    auto* data = new QMimeData;
    // Whoever takes the drop reads the names' bytes from the addresses.
    QList<QUrl> portable;
    for (const QUrl& url : urls)
        portable << portableFileUrl(url);
    data->setUrls(portable);
    drag->setMimeData(data);
    // The user sees what is dragged: its picture, or the icon of its kind, goes along under the
    // pointer.
    QImage shown = picture.isNull() ? fileIcon(*widget, urls) : picture;
    if (!shown.isNull()) {
        if (shown.width() > kLargestPictureSide || shown.height() > kLargestPictureSide)
            shown = shown.scaled(kLargestPictureSide, kLargestPictureSide, Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
        drag->setPixmap(QPixmap::fromImage(shown));
        drag->setHotSpot(QPoint(shown.width() / 2, shown.height() / 2));
    }
    switch (drag->exec(actions, (allowed & 1) ? Qt::CopyAction : Qt::MoveAction)) {
    case Qt::CopyAction: return 1;
    case Qt::LinkAction: return 2;
    case Qt::MoveAction: return 16;
    default: return 0;
    }
}

} // namespace kpv
