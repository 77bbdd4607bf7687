#pragma once

// Bytes in memory read as a bitmap image, for the decoders of icons and of posts' pictures.

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace tramlo::sync {

// A reader over `bytes` that tells the format from the content, not from a name or a header a
// server sent. Scalable formats are refused: they run a whole document engine.
class BitmapReader
{
public:
    BitmapReader(const QByteArray& bytes, qint64 maxBytes);

    Q_DISABLE_COPY_MOVE(BitmapReader)

    // False for no bytes, more than maxBytes, a format no reader takes, or a scalable one.
    bool isBitmap() const { return !m_format.isEmpty(); }

    // The format's name in lower case ("png", "ico"…); empty when not a bitmap.
    const QByteArray& format() const { return m_format; }

    QImageReader& reader() { return m_reader; }

private:
    QBuffer m_buffer;
    QImageReader m_reader;
    QByteArray m_format;
};

} // namespace tramlo::sync
