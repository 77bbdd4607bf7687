#include "FeedDiscovery.h"

#include "FeedVocabulary.h"
#include "MarkupLimits.h"

#include <QSet>
#include <QString>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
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

bool isFeedLink(xmlNodePtr node)
{
    // rel is a list of relations separated by any white space.
    const QString rels = attribute(node, "rel").simplified();
    const QList<QStringView> words = QStringView(rels).split(u' ', Qt::SkipEmptyParts);
    if (std::none_of(words.begin(), words.end(), [](QStringView word) {
            return relationName(word) == u"alternate";
        })) {
        return false;
    }
    // A type may carry parameters ("application/rss+xml; charset=utf-8").
    const QString type = mediaType(attribute(node, "type"));
    return type == u"application/rss+xml" || type == u"application/atom+xml" ||
           type == u"application/feed+json" || type == u"application/json";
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
            return nullptr; // back at the document
        }
    }
    return nullptr;
}

} // namespace

std::vector<QUrl> findFeedLinks(const QByteArray& html, const QUrl& pageURL)
{
    std::vector<QUrl> links;
    if (html.isEmpty()) {
        return links;
    }
    // libxml2 sets up its globals on first use, and that first use must not race.
    static const bool libxml2Ready = (xmlInitParser(), true);
    Q_UNUSED(libxml2Ready);
    // Recover from whatever the page holds; never touch the network. libxml2's HTML parser checks
    // each attribute against all before it, so a tag's attributes are limited first.
    const QByteArray page = limitMarkup(html);
    const std::unique_ptr<xmlDoc, DocumentDeleter> document(htmlReadMemory(
        page.constData(),
        static_cast<int>(page.size()),
        nullptr,
        nullptr,
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
    xmlNodePtr root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    QUrl base = pageURL;
    bool sawBase = false;
    QSet<QUrl> seen; // a page may name tens of thousands: one lookup each, not a search
    for (xmlNodePtr node = root; node; node = nextInDocument(node)) {
        if (!sawBase && isNamed(node, "base")) {
            const QString href = attribute(node, "href");
            if (!href.isEmpty()) {
                sawBase = true;
                base = base.resolved(QUrl(href));
            }
        } else if (isNamed(node, "link") && isFeedLink(node)) {
            const QString href = attribute(node, "href");
            if (href.isEmpty()) {
                continue;
            }
            const QUrl url = base.resolved(QUrl(href));
            if (url.isValid() && !seen.contains(url)) {
                seen.insert(url);
                links.push_back(url);
            }
        }
    }
    return links;
}

} // namespace tramlo::parsing
