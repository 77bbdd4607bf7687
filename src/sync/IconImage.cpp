#include "IconImage.h"

#include "BitmapReader.h"

#include <QImageReader>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace tramlo::sync {

namespace {

// No site's symbol is larger; a larger one is a photograph or an attack (a 64 KB PNG can
// unpack to 4096 × 4096, 64 MB).
constexpr int maxSourceEdge = 1024;

bool fits(QSize size)
{
    return size.isValid() && !size.isEmpty() && size.width() <= maxSourceEdge &&
           size.height() <= maxSourceEdge;
}

// The sizes an .ico's (or .cur's) images really have, in directory order, read from each
// image's own header: the directory's one byte per edge stops at 256, and Qt's reader believes
// it while a PNG inside may unpack to any size. Invalid for an image whose header is unreadable.
std::vector<QSize> icoImageSizes(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype size = bytes.size();
    std::vector<QSize> sizes;
    if (size < 6) {
        return sizes;
    }
    const int count = qFromLittleEndian<quint16>(data + 4);
    for (int i = 0; i < count && 6 + 16 * (i + 1) <= size; ++i) {
        const uchar* entry = data + 6 + 16 * i;
        const int listedWidth = entry[0] == 0 ? 256 : entry[0];
        const int listedHeight = entry[1] == 0 ? 256 : entry[1];
        const quint32 offset = qFromLittleEndian<quint32>(entry + 12);
        QSize real;
        static constexpr uchar pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        if (offset <= quint32(size) && size - offset >= 24 &&
            std::equal(std::begin(pngSignature), std::end(pngSignature), data + offset)) {
            // The IHDR chunk comes first: width and height, big-endian.
            real = QSize(int(std::min<quint32>(qFromBigEndian<quint32>(data + offset + 16),
                                               quint32(maxSourceEdge + 1))),
                         int(std::min<quint32>(qFromBigEndian<quint32>(data + offset + 20),
                                               quint32(maxSourceEdge + 1))));
        } else if (offset <= quint32(size) && size - offset >= 12) {
            // A BITMAPINFOHEADER: its height counts the image and its mask.
            const qint32 width = qFromLittleEndian<qint32>(data + offset + 4);
            const qint32 height = qFromLittleEndian<qint32>(data + offset + 8);
            const auto edge = [](qint64 value) {
                return int(std::min<qint64>(value < 0 ? -value : value, maxSourceEdge + 1));
            };
            real = QSize(edge(width), edge(qint64(height) / 2));
        }
        if (real.isValid()) {
            real = real.expandedTo(QSize(listedWidth, listedHeight));
        }
        sizes.push_back(real);
    }
    return sizes;
}

} // namespace

QImage decodeIconImage(const QByteArray& bytes, int pixels, qint64 maxBytes)
{
    BitmapReader bitmap(bytes, maxBytes);
    if (!bitmap.isBitmap()) {
        return {};
    }
    QImageReader& reader = bitmap.reader();
    const QByteArray& format = bitmap.format();
    // Every size from the headers, before anything is decoded.
    const bool isIconFile = format == "ico" || format == "cur";
    const std::vector<QSize> icoSizes = isIconFile ? icoImageSizes(bytes) : std::vector<QSize>{};
    const auto sizeOf = [&](int i) {
        if (isIconFile) {
            return i < int(icoSizes.size()) ? icoSizes[std::size_t(i)] : QSize();
        }
        return reader.size();
    };
    // An .ico holds several sizes: the largest one up to four times the row, else the first.
    int chosen = 0;
    int chosenEdge = 0;
    for (int i = 0; i < std::min(reader.imageCount(), 32); ++i) {
        if (!reader.jumpToImage(i)) {
            break;
        }
        const QSize size = sizeOf(i);
        const int edge = std::max(size.width(), size.height());
        if (fits(size) && edge > chosenEdge && edge <= 4 * pixels) {
            chosen = i;
            chosenEdge = edge;
        }
    }
    reader.jumpToImage(chosen);
    const QSize size = sizeOf(chosen);
    if (!fits(size)) {
        return {}; // too large, or a size no header states: never decoded to find out
    }
    // Decoded at the size shown where the format can (a PNG or JPEG is then never whole in
    // memory), else scaled once decoded.
    const QSize shown = size.width() > pixels || size.height() > pixels
                            ? size.scaled(pixels, pixels, Qt::KeepAspectRatio).expandedTo({1, 1})
                            : size;
    if (shown != size && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        reader.setScaledSize(shown);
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
