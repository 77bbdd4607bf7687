#pragma once

// Bytes as a site's icon, decoded by Qt's image readers; no coroutine, no network: callable on
// any thread (a worker's, for the sidebar; a fuzzer's).

#include <QByteArray>
#include <QImage>

namespace tramlo::sync {

// The image scaled to at most `pixels` square (an .ico's largest image up to four times that
// first); null for anything no reader takes, for scalable formats, for more than `maxBytes`, and
// for images whose stated or decoded size passes 4096 pixels.
QImage decodeIconImage(const QByteArray& bytes, int pixels, qint64 maxBytes);

} // namespace tramlo::sync
