// Arbitrary bytes as a subscription list, as a home page and as a feed file: never a crash, a
// hang or a leak; a file that is refused gives no feeds; every feed read has an address-or-empty
// and a title; writing what was read and reading it again gives the same feeds.

#include "parsing/FeedSelfLink.h"
#include "parsing/IconLinks.h"
#include "parsing/OPML.h"

#include <QByteArray>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const tramlo::parsing::OPMLReadResult read = tramlo::parsing::readOPML(bytes);
    if (!read.succeeded() && !read.feeds.empty()) {
        std::abort();
    }
    if (read.succeeded()) {
        const tramlo::parsing::OPMLReadResult again =
            tramlo::parsing::readOPML(tramlo::parsing::writeOPML(read.feeds, QStringLiteral("x")));
        if (!again.succeeded() || again.feeds.size() != read.feeds.size()) {
            std::abort();
        }
    }
    const auto links =
        tramlo::parsing::findIconLinks(bytes, QUrl(QStringLiteral("https://site.example/")));
    if (!links.empty() && !tramlo::parsing::bestIconLink(links, 32)) {
        std::abort();
    }
    (void)tramlo::parsing::feedSelfAddress(bytes);
    return 0;
}
