#pragma once

// Turns what HTTP and the network say into text fit for a person, and reads Retry-After; pure
// functions, any thread.

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

class QNetworkReply;

namespace tramlo::sync {

// "60 s", "0.3 s", "5 min".
QString durationText(std::chrono::milliseconds duration);
// "1 KiB/s", "512 B/s".
QString rateText(qint64 bytesPerSecond);

// "The server answered 404 Not Found". A reason phrase is the server's own text: one that is
// empty, long or holds anything but printable characters gives way to the standard phrase.
QString statusText(int status, const QString& reasonPhrase);

// Retry-After as delta-seconds or an HTTP date, as an instant; nothing when unreadable.
std::optional<QDateTime> readRetryAfter(const QString& value, const QDateTime& now);

// A failed reply's error as a person would say it; never raw TLS library text.
QString networkErrorText(const QNetworkReply& reply,
                         bool sawCertificateError,
                         const QString& certificateError);

} // namespace tramlo::sync
