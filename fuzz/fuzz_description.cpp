// Arbitrary bytes as description HTML: never a crash, and the text that comes out is collapsed
// and trimmed, and never longer than the HTML (every tag and reference is at least as long as
// what it becomes).

#include "parsing/DescriptionText.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = tramlo::parsing::htmlToPlainText(html);
    if (text.size() > html.size() || tramlo::parsing::collapseWhiteSpace(text) != text) {
        std::abort();
    }
    return 0;
}
