#pragma once

// Reads the <link> elements of an HTML page in page order; judges none and fetches nothing.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <vector>

namespace tramlo::parsing {

struct PageLink
{
    QUrl url;    // href resolved against the page's address (or its first <base href>)
    QString rel; // the attributes as written, trimmed; empty when absent
    QString type;
    QString sizes;
};

// Every <link> with a non-empty href that resolves to a valid address, in page order, repeats
// included. libxml2 reads the page in recover mode and never touches the network.
std::vector<PageLink> readPageLinks(const QByteArray& html, const QUrl& pageURL);

} // namespace tramlo::parsing
