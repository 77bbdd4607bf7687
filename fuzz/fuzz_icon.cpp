// Arbitrary bytes as a site's icon, decoded as the sidebar's icons are: never a crash, a hang, a
// leak or a huge allocation; an icon is either none or at most the row's size.

#include "sync/IconImage.h"

#include <QCoreApplication>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The image format plugins (ico, gif, jpeg…) are found through the application object.
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr int pixels = 32; // as the sidebar asks
    const QImage icon = tramlo::sync::decodeIconImage(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), pixels, 1024 * 1024);
    if (!icon.isNull() && (icon.width() > pixels || icon.height() > pixels)) {
        std::abort();
    }
    return 0;
}
