// Arbitrary bytes as a date text: never a crash, and the shortcut that skips patterns which
// cannot match gives exactly what asking every pattern gives.

#include "parsing/DateReader.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const tramlo::parsing::DateReader reader;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QDateTime> quick = reader.read(text);
    const std::optional<QDateTime> thorough = reader.readTryingEveryPattern(text);
    if (quick.has_value() != thorough.has_value() || (quick && *quick != *thorough)) {
        std::abort();
    }
    if (quick && (!quick->isValid() || quick->timeSpec() != Qt::UTC)) {
        std::abort();
    }
    return 0;
}
