/*
 * Parses an HTML page into a libxml2 tree and walks it once from the root, in document order,
 * collecting the link elements with their addresses resolved. The walk carries one piece of state,
 * the current base address, which starts as the page's own and is replaced at most once.
 * Everything returned is copied out of the tree, which is freed on return.
 */
#include "PageLinks.h"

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
    // xmlGetProp allocates the value it returns, so it is freed here once the QString holds its
    // own copy. Absent and blank attributes both come back empty.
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
    // Only elements are descended into: the children of an entity reference node belong to the
    // entity's declaration, and following them would lead out of the page's tree.
    if (node->children && node->type == XML_ELEMENT_NODE) {
        return node->children;
    }
    while (node) {
        if (node->next) {
            return node->next;
        }
        node = node->parent;
        if (node && node->type != XML_ELEMENT_NODE) {
            return nullptr; // back at the document
        }
    }
    return nullptr;
}

} // namespace

std::vector<PageLink> readPageLinks(const QByteArray& html, const QUrl& pageURL)
{
    std::vector<PageLink> links;
    // htmlReadMemory takes its size as an int; this bound keeps the cast below from changing the
    // value.
    if (html.isEmpty() || html.size() > std::numeric_limits<int>::max()) {
        return links;
    }
    // libxml2 sets up its globals on first use, and that first use must not race.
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
            // A base without an href does not count, so a later one can still set the address.
            if (!href.isEmpty()) {
                sawBase = true;
                base = base.resolved(QUrl(href));
            }
        } else if (isNamed(node, "link")) {
            const QString href = attribute(node, "href");
            if (href.isEmpty()) {
                continue;
            }
            const QUrl url = base.resolved(QUrl(href));
            if (!url.isValid()) {
                continue;
            }
            links.push_back(PageLink{.url = url,
                                     .rel = attribute(node, "rel"),
                                     .type = attribute(node, "type"),
                                     .sizes = attribute(node, "sizes")});
        }
    }
    return links;
}

} // namespace tramlo::parsing
