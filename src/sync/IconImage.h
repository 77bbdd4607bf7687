#pragma once

// Bytes as a site's icon, decoded by Qt's image readers; no coroutine, no network: callable on
// any thread (a worker's, for the sidebar; a fuzzer's).

#include <QByteArray>
#include <QImage>

namespace tramlo::sync {

// The image scaled to at most `pixels` square (an .ico's largest image up to four times that
// first), decoded at that size where its format allows; null for anything no reader takes, for
// scalable formats, for more than `maxBytes`, and for images whose headers state no size or one
// past 1024 pixels (checked before anything is decoded).
QImage decodeIconImage(const QByteArray& bytes, int pixels, qint64 maxBytes);

} // namespace tramlo::sync
