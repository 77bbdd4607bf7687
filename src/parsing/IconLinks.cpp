#include "IconLinks.h"

#include <QString>
#include <QStringList>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <limits>
#include <memory>

namespace tramlo::parsing {

namespace {

struct DocumentDeleter
{
    void operator()(xmlDocPtr document) const { xmlFreeDoc(document); }
};

QString attribute(xmlNodePtr node, const char* name)
{
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) {
        return {};
    }
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(value)).trimmed();
    xmlFree(value);
    return text;
}

bool isNamed(xmlNodePtr node, const char* name)
{
    return node->type == XML_ELEMENT_NODE &&
           xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// The next node in document order, without recursion (pages can nest deeply).
xmlNodePtr nextInDocument(xmlNodePtr node)
{
    if (node->children && node->type == XML_ELEMENT_NODE) {
        return node->children;
    }
    while (node) {
        if (node->next) {
            return node->next;
        }
        node = node->parent;
        if (node && node->type != XML_ELEMENT_NODE) {
            return nullptr;
        }
    }
    return nullptr;
}

bool isIconLink(xmlNodePtr node)
{
    const QStringList rels = attribute(node, "rel").toLower().split(u' ', Qt::SkipEmptyParts);
    return rels.contains(u"icon"_qs) || rels.contains(u"apple-touch-icon"_qs);
}

// "16x16 32x32" -> 32; "any" sets isAnySize.
void readSizes(const QString& sizes, IconLink& link)
{
    for (const QString& size : sizes.toLower().split(u' ', Qt::SkipEmptyParts)) {
        if (size == u"any") {
            link.isAnySize = true;
            continue;
        }
        const QStringList edges = size.split(u'x');
        bool okWidth = false, okHeight = false;
        const int width = edges.size() == 2 ? edges[0].toInt(&okWidth) : 0;
        const int height = edges.size() == 2 ? edges[1].toInt(&okHeight) : 0;
        if (okWidth && okHeight && width > 0 && height > 0) {
            link.size = std::max(link.size, std::min(width, height));
        }
    }
}

} // namespace

std::vector<IconLink> findIconLinks(const QByteArray& html, const QUrl& pageURL)
{
    std::vector<IconLink> links;
    if (html.isEmpty() || html.size() > std::numeric_limits<int>::max()) {
        return links;
    }
    static const bool libxml2Ready = (xmlInitParser(), true);
    Q_UNUSED(libxml2Ready);
    const std::unique_ptr<xmlDoc, DocumentDeleter> document(htmlReadMemory(
        html.constData(),
        static_cast<int>(html.size()),
        nullptr,
        nullptr,
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
    xmlNodePtr root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    QUrl base = pageURL;
    bool sawBase = false;
    for (xmlNodePtr node = root; node; node = nextInDocument(node)) {
        if (!sawBase && isNamed(node, "base")) {
            const QString href = attribute(node, "href");
            if (!href.isEmpty()) {
                sawBase = true;
                base = base.resolved(QUrl(href));
            }
        } else if (isNamed(node, "link") && isIconLink(node)) {
            const QString href = attribute(node, "href");
            const QUrl url = base.resolved(QUrl(href));
            if (href.isEmpty() || !url.isValid()) {
                continue;
            }
            const bool known = std::any_of(
                links.begin(), links.end(), [&](const IconLink& link) { return link.url == url; });
            if (!known) {
                IconLink link{.url = url, .size = 0, .isAnySize = false};
                readSizes(attribute(node, "sizes"), link);
                links.push_back(link);
            }
        }
    }
    return links;
}

const IconLink* bestIconLink(const std::vector<IconLink>& links, int wanted)
{
    const IconLink* best = nullptr;
    int bestSize = 0;
    const auto rank = [](const IconLink& link) {
        if (link.size > 0) {
            return link.size;
        }
        return link.isAnySize ? -1 : 16;
    };
    for (const IconLink& link : links) {
        const int size = rank(link);
        if (!best) {
            best = &link;
            bestSize = size;
            continue;
        }
        if (size < 0) {
            continue; // a scalable one only when it is all there is
        }
        const bool fits = size >= wanted;
        const bool bestFits = bestSize >= wanted;
        // The smallest that fits, else the largest.
        if ((fits && (!bestFits || size < bestSize)) || (!fits && !bestFits && size > bestSize)) {
            best = &link;
            bestSize = size;
        }
    }
    return best;
}

} // namespace tramlo::parsing
