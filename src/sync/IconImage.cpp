#include "IconImage.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

namespace tramlo::sync {

namespace {

// An icon this large is a photograph or an attack, never a site's symbol.
constexpr int maxSourceEdge = 4096;

} // namespace

QImage decodeIconImage(const QByteArray& bytes, int pixels, qint64 maxBytes)
{
    if (bytes.isEmpty() || bytes.size() > maxBytes) {
        return {};
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    // Scalable images run a whole document engine; a site's bitmap icon is enough.
    if (format.isEmpty() || format.startsWith("svg")) {
        return {};
    }
    // An .ico holds several sizes: the largest one up to four times the row, else the first.
    int chosen = 0;
    int chosenEdge = 0;
    for (int i = 0; i < std::min(reader.imageCount(), 32); ++i) {
        if (!reader.jumpToImage(i)) {
            break;
        }
        const QSize size = reader.size();
        const int edge = std::max(size.width(), size.height());
        if (edge > chosenEdge && edge <= 4 * pixels) {
            chosen = i;
            chosenEdge = edge;
        }
    }
    reader.jumpToImage(chosen);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > maxSourceEdge || size.height() > maxSourceEdge)) {
        return {};
    }
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.width() > maxSourceEdge ||
        image.height() > maxSourceEdge) {
        return {};
    }
    if (image.width() > pixels || image.height() > pixels) {
        image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace tramlo::sync
