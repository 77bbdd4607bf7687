/*
 * Checks the bytes' size, then probes their image format through a reader left attached for
 * decoding.
 */
#include "BitmapReader.h"

namespace tramlo::sync {

BitmapReader::BitmapReader(const QByteArray& bytes, qint64 maxBytes)
{
    if (bytes.isEmpty() || bytes.size() > maxBytes) {
        return;
    }
    m_buffer.setData(bytes);
    m_buffer.open(QIODevice::ReadOnly);
    m_reader.setDevice(&m_buffer);
    m_reader.setDecideFormatFromContent(true);
    const QByteArray format = m_reader.format().toLower();
    // The prefix also covers "svgz"; m_format then stays empty, so isBitmap() is false.
    if (!format.startsWith("svg")) {
        m_format = format;
    }
}

} // namespace tramlo::sync
