#include "appkit/Pasteboard.h"

#include "foundation/FileNames.h"
#include "foundation/OperationQueue.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMimeData>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace kpv {

Pasteboard& Pasteboard::generalPasteboard()
{
    static Pasteboard board;
    return board;
}

Pasteboard& Pasteboard::selectionPasteboard()
{
    static Pasteboard board(true);
    return board;
}

namespace {
// The desktop's selection, when it keeps one.
QClipboard* desktopSelection()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard && clipboard->supportsSelection() ? clipboard : nullptr;
}

// A copied picture's PNG, the form image editors paste, made on a worker as soon as the picture
// is copied. Other programs ask for the clipboard's contents on the window's thread: a large photo
// encoded there when they asked froze the window for seconds at every paste.
struct PngBeingMade {
    std::mutex mutex;
    std::condition_variable made;
    bool done = false;
    QByteArray bytes;
};

// One picture at a time, on a worker of its own.
OperationQueue& pngMaker()
{
    struct Maker {
        OperationQueue queue;
        Maker()
        {
            queue.setMaxConcurrentOperationCount(1);
            queue.setName(QStringLiteral("clipboard pictures"));
        }
    };
    static Maker maker;
    return maker.queue;
}

// Whether a picture with alpha has none of it in use: a photo decoded with alpha, all opaque,
// goes out a quarter smaller without it.
bool alphaUnused(const QImage& picture)
{
    if (picture.format() != QImage::Format_ARGB32 && picture.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(row[x]) != 255)
                return false;
    }
    return true;
}

class ImageMimeData final : public QMimeData {
public:
    explicit ImageMimeData(const QImage& image) : m_png(std::make_shared<PngBeingMade>())
    {
        setImageData(image);
        pngMaker().addOperationWithBlock([image, png = m_png] {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "png");
            writer.setCompression(1); // quick: the paste waits for it
            if (!writer.write(alphaUnused(image) ? image.convertToFormat(QImage::Format_RGB32) : image))
                bytes.clear(); // made on the window's thread when asked, as before
            {
                const std::lock_guard<std::mutex> lock(png->mutex);
                png->bytes = std::move(bytes);
                png->done = true;
            }
            png->made.notify_all();
        });
    }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (mimeType == QLatin1String("image/png")) {
            std::unique_lock<std::mutex> lock(m_png->mutex);
            m_png->made.wait(lock, [this] { return m_png->done; });
            if (!m_png->bytes.isEmpty())
                return m_png->bytes;
        }
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    std::shared_ptr<PngBeingMade> m_png;
};
} // namespace

void Pasteboard::clearContents()
{
    if (m_selection) {
        m_ownSelection.clear();
        if (QClipboard* selection = desktopSelection())
            selection->clear(QClipboard::Selection);
        return;
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->clear();
}

bool Pasteboard::writeFileURLs(const QList<QUrl>& urls)
{
    return !urls.isEmpty() && writeFileURLsAndImage(urls, QImage());
}

bool Pasteboard::writeFileURLsAndImage(const QList<QUrl>& urls, const QImage& image)
{
    QClipboard* clipboard = m_selection ? nullptr : QGuiApplication::clipboard(); // text only on the selection
    if (!clipboard || (urls.isEmpty() && image.isNull()))
        return false;
    auto* data = image.isNull() ? new QMimeData : new ImageMimeData(image);
    if (!urls.isEmpty()) {
        // Other programs read the names' bytes from the addresses.
        QList<QUrl> portable;
        for (const QUrl& url : urls)
            portable << portableFileUrl(url);
        data->setUrls(portable);
        // Most desktops' file managers paste files only from their own list, which says whether
        // the files were copied or cut; these are copied.
        QByteArray copied("copy");
        for (const QUrl& url : portable)
            copied += '\n' + url.toEncoded();
        data->setData(QStringLiteral("x-special/gnome-copied-files"), copied);
    }
    clipboard->setMimeData(data); // the clipboard takes the data
    return true;
}

QImage Pasteboard::image() const
{
    QClipboard* clipboard = m_selection ? nullptr : QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    return data && data->hasImage() ? qvariant_cast<QImage>(data->imageData()) : QImage();
}

bool Pasteboard::writeString(const QString& text)
{
    if (m_selection) {
        if (QClipboard* selection = desktopSelection())
            selection->setText(text, QClipboard::Selection);
        else
            m_ownSelection = text;
        return true;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text);
    return true;
}

QString Pasteboard::string() const
{
    if (m_selection) {
        const QClipboard* selection = desktopSelection();
        return selection ? selection->text(QClipboard::Selection) : m_ownSelection;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}

QList<QUrl> Pasteboard::fileURLs() const
{
    QClipboard* clipboard = m_selection ? nullptr : QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    return data && data->hasUrls() ? data->urls() : QList<QUrl>();
}

} // namespace kpv
