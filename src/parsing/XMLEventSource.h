#pragma once

// Delivers one XML document's elements and text, in document order, to a handler through
// libxml2's SAX2 interface; builds no tree and loads nothing from outside the document.

#include "parsing/ParsedFeed.h" // DocumentReader

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <utility>

struct _xmlParserCtxt;
using xmlParserCtxt = _xmlParserCtxt;

namespace tramlo::parsing {

// A document in memory, handed out in pieces as a file would be.
class MemoryReader : public DocumentReader
{
public:
    explicit MemoryReader(const QByteArray& bytes)
        : m_bytes(bytes)
    {}

    qsizetype read(char* into, qsizetype size) override;

    qint64 size() const override { return m_bytes.size(); }

    qsizetype readAt(qint64 offset, char* into, qsizetype size) override;

private:
    QByteArray m_bytes;
    qsizetype m_at = 0;
};

struct DocumentFeed;

// An element's name as the namespace rules give it; the views live for the one event only.
struct XMLName
{
    QByteArrayView namespaceURI; // empty for an element in no namespace
    QByteArrayView localName;
    QByteArrayView prefix; // as written; for diagnostics, never for matching
};

// The attributes of one element start, looked up by qualified name as written ("href",
// "xml:base"). Values have every character and entity reference decoded.
class XMLAttributes
{
public:
    XMLAttributes(const unsigned char** attributes, int count)
        : m_attributes(attributes)
        , m_count(count)
    {}

    std::optional<QString> value(QByteArrayView qualifiedName) const;

    bool isEmpty() const { return m_count == 0; }

    // The attributes in the order written, for markup rebuilt from them.
    int count() const { return m_count; }

    QByteArrayView prefixAt(int index) const; // empty for none
    QByteArrayView localNameAt(int index) const;
    QString valueAt(int index) const;

private:
    const unsigned char** m_attributes; // libxml2's five pointers per attribute
    int m_count;
};

class XMLEventHandler
{
public:
    virtual ~XMLEventHandler() = default;
    virtual void startElement(const XMLName& name, const XMLAttributes& attributes) = 0;
    virtual void endElement(const XMLName& name) = 0;
    // One chunk of text (UTF-8), character data and CDATA alike; chunks fall where they fall.
    virtual void characters(QByteArrayView utf8) = 0;
};

class XMLEventSource
{
public:
    // Deeper documents stop there: no feed nests this far, and the handlers' stacks stay small.
    static constexpr int maxDepth = 512;

    // Whatever a document holds, one parse does a bounded amount of work; past any of these it
    // stops and keeps what it has read (and parse() says it broke off).
    struct Limits
    {
        // Text that declared entities bring in, in all: a fixed amount, since a bigger document
        // must not buy a bigger expansion.
        qsizetype expandedEntityBytes = 1024 * 1024;
        // Elements plus attributes: a 32 MiB feed of a million short items needs about two
        // million.
        qsizetype work = 4'000'000;
        // Text, entity text included.
        qsizetype textBytes = 256 * 1024 * 1024;
    };

    explicit XMLEventSource(XMLEventHandler& handler);
    XMLEventSource(XMLEventHandler& handler, const Limits& limits);

    // Runs the whole document through the handler, after the repair (DocumentRepair.h) has
    // decoded it to UTF-8 and mended the damage real feeds carry, piece by piece as libxml2 asks
    // for them. False when it broke off early (truncated, too deep, damaged beyond recovery, or
    // the reader failed); the events before the break were delivered.
    bool parse(DocumentReader& reader);
    bool parse(const QByteArray& document);

    // During parse(), from a handler: false when the markup not yet read surely holds no
    // `text` (an element's name, say); true when it may, or when this cannot tell.
    bool mayStillHold(QByteArrayView text) const;

private:
    XMLEventHandler& m_handler;
    Limits m_limits;
    // libxml2's parser and the document's reading, during parse().
    xmlParserCtxt* m_context = nullptr;
    DocumentFeed* m_feed = nullptr;
    // A text and the last received offset it (or a byte the repair drops) is at; -1: nowhere,
    // -2: the reader cannot look ahead.
    mutable std::pair<QByteArray, qint64> m_lastOf{{}, -1};
};

} // namespace tramlo::parsing
