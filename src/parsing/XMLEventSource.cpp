#include "XMLEventSource.h"

#include "CharacterReferences.h"
#include "DocumentLookAhead.h"
#include "DocumentRepair.h"
#include "HTMLEntities.h"
#include "SAXParserContext.h"

#include <libxml/SAX2.h>
#include <libxml/dict.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

namespace tramlo::parsing {

namespace {

// HTML entities supplied to libxml2 when a document uses them undeclared where the repair does
// not reach (inside the text of an entity the document declares); libxml2 reads an entity's
// content as markup, so the content is a character reference.
struct SuppliedEntity
{
    std::string content;
    xmlEntity entity{};
};

struct ParseRun
{
    XMLEventHandler& handler;
    xmlParserCtxtPtr context;
    XMLEventSource::Limits limits;
    DocumentRepair* repair = nullptr; // the text the repair handed over
    qsizetype expanded = 0;
    qsizetype work = 0; // elements and attributes seen
    qsizetype textBytes = 0;
    int depth = 0;
    bool stopped = false;
    bool damaged = false; // libxml2 met an error and recovered
    std::unordered_map<std::string, SuppliedEntity> entities;
    // Character data since the last event, handed on in one piece: libxml2 delivers text in many
    // small chunks (one per reference), and each trip through the handler costs more than a copy.
    std::string text;
};

// Text longer than this is handed on before its end: a huge text node is not held twice.
constexpr size_t textChunkLimit = 64 * 1024;

void flushText(ParseRun& run)
{
    if (!run.text.empty()) {
        run.handler.characters(QByteArrayView(run.text.data(), qsizetype(run.text.size())));
        run.text.clear();
    }
}

// The run in progress on this thread, for the contexts libxml2 makes of its own to parse entity
// text; the document's context carries it in _private, which is cheaper to reach.
thread_local ParseRun* activeRun = nullptr;

ParseRun* runOf(void* context)
{
    void* run = static_cast<xmlParserCtxtPtr>(context)->_private;
    return run ? static_cast<ParseRun*>(run) : activeRun;
}

// libxml2's recover mode drops every entity reference in text once any error has occurred, even
// the five XML names. The repair leaves those as written (a document that needs no repair is not
// copied), so the run notes the damage and lets libxml2 read on as it did before the error.
// Called before each reference once an error has occurred (see onStructuredError) and at each
// event; the contexts libxml2 makes for entity text keep their own verdict.
void keepReadingReferences(ParseRun& run)
{
    if (run.context->wellFormed == 0) {
        run.damaged = true;
        run.context->wellFormed = 1;
    }
}

void stop(ParseRun& run, void* context)
{
    flushText(run); // what came before the break was read
    run.stopped = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
    if (context != run.context) {
        xmlStopParser(run.context);
    }
}

QByteArrayView view(const xmlChar* text)
{
    return text ? QByteArrayView(reinterpret_cast<const char*>(text)) : QByteArrayView();
}

void onStartElement(void* context,
                    const xmlChar* localName,
                    const xmlChar* prefix,
                    const xmlChar* uri,
                    int /*namespaceCount*/,
                    const xmlChar** /*namespaces*/,
                    int attributeCount,
                    int /*defaultedCount*/,
                    const xmlChar** attributes)
{
    ParseRun* run = runOf(context);
    if (!run || run->stopped) {
        return;
    }
    keepReadingReferences(*run);
    flushText(*run);
    run->work += 1 + attributeCount;
    if (++run->depth > XMLEventSource::maxDepth || run->work > run->limits.work) {
        stop(*run, context);
        return;
    }
    const XMLName name{view(uri), view(localName), view(prefix)};
    run->handler.startElement(name, XMLAttributes(attributes, attributeCount));
}

void onEndElement(void* context,
                  const xmlChar* localName,
                  const xmlChar* prefix,
                  const xmlChar* uri)
{
    ParseRun* run = runOf(context);
    if (!run || run->stopped) {
        return;
    }
    keepReadingReferences(*run);
    flushText(*run);
    --run->depth;
    run->handler.endElement(XMLName{view(uri), view(localName), view(prefix)});
}

// A piece of text at least this long goes on as it is rather than joined to its neighbours
// (`wholePieceLimit`): past it, the copy costs more than the trip through the handler.
void takeText(ParseRun& run,
              void* context,
              QByteArrayView text,
              size_t wholePieceLimit = textChunkLimit)
{
    keepReadingReferences(run);
    run.textBytes += text.size();
    if (run.textBytes > run.limits.textBytes) {
        stop(run, context);
        return;
    }
    if (static_cast<size_t>(text.size()) > wholePieceLimit) {
        flushText(run); // a huge piece (a whole CDATA section) goes on as it is, uncopied
        run.handler.characters(text);
        return;
    }
    run.text.append(text.data(), static_cast<size_t>(text.size()));
    if (run.text.size() > textChunkLimit) {
        flushText(run);
    }
}

void onCharacters(void* context, const xmlChar* text, int length)
{
    ParseRun* run = runOf(context);
    if (!run || run->stopped) {
        return;
    }
    takeText(*run, context, QByteArrayView(reinterpret_cast<const char*>(text), length));
}

// A comment "T<index>" stands where the repair took a text out (DocumentRepair.h); the document's
// own comments are dropped.
void onComment(void* context, const xmlChar* value)
{
    ParseRun* run = runOf(context);
    if (!run || run->stopped || !run->repair || !value || value[0] != 'T' || value[1] < '0' ||
        value[1] > '9') {
        return;
    }
    std::size_t index = 0;
    const xmlChar* digit = value + 1;
    for (int digits = 0; *digit >= '0' && *digit <= '9'; ++digit) {
        if (++digits > 18) {
            return; // no stand-in has such an index
        }
        index = index * 10 + std::size_t(*digit - '0');
    }
    if (*digit == 0) {
        if (const std::optional<QByteArrayView> text = run->repair->takeText(index)) {
            // The repair's text is whole already: a long one goes on without another copy.
            takeText(*run, context, *text, 256);
        }
    }
}

xmlEntityPtr onGetEntity(void* context, const xmlChar* name)
{
    ParseRun* run = runOf(context);
    if (run && !run->stopped) {
        keepReadingReferences(*run);
    }
    if (xmlEntityPtr predefined = xmlGetPredefinedEntity(name)) {
        return predefined;
    }
    if (xmlEntityPtr declared = xmlSAX2GetEntity(context, name)) {
        // Every reference brings its entity's text in again: nested entities grow it
        // exponentially (billion laughs), so the document gets a budget and stops beyond it.
        if (run && declared->etype == XML_INTERNAL_GENERAL_ENTITY) {
            run->expanded += declared->length + 1;
            if (run->expanded > run->limits.expandedEntityBytes) {
                stop(*run, context);
                return nullptr;
            }
        }
        return declared;
    }
    const std::string key(reinterpret_cast<const char*>(name));
    const NamedCharacters html = run ? findNamedReference(key + ';') : NamedCharacters();
    if (!html) {
        return nullptr;
    }
    auto [it, inserted] = run->entities.try_emplace(key);
    SuppliedEntity& supplied = it->second;
    if (inserted) {
        supplied.content = "&#" + std::to_string(html.first) + ';';
        if (html.second != 0) {
            supplied.content += "&#" + std::to_string(html.second) + ';';
        }
        supplied.entity.type = XML_ENTITY_DECL;
        supplied.entity.name = reinterpret_cast<const xmlChar*>(it->first.c_str());
        supplied.entity.content =
            reinterpret_cast<xmlChar*>(const_cast<char*>(supplied.content.c_str()));
        supplied.entity.length = static_cast<int>(supplied.content.size());
        supplied.entity.etype = XML_INTERNAL_GENERAL_ENTITY;
    }
    return &supplied.entity;
}

// Nothing outside the document is ever loaded, whatever it declares.
xmlParserInputPtr onResolveEntity(void*, const xmlChar*, const xmlChar*)
{
    return nullptr;
}

// From the first error on, libxml2 is to ask for every named reference, the five XML names
// included (XML_PARSE_OLDSAX), so that onGetEntity() can let it read each one on; before it, it
// reads them itself, which costs less.
void onStructuredError(void*, xmlErrorPtr)
{
    if (activeRun) {
        activeRun->context->options |= XML_PARSE_OLDSAX;
    }
}

xmlSAXHandler makeHandler()
{
    xmlSAXHandler sax = quietSAXHandler();
    sax.startElementNs = onStartElement;
    sax.endElementNs = onEndElement;
    sax.characters = onCharacters;
    sax.cdataBlock = onCharacters;
    sax.ignorableWhitespace = onCharacters;
    sax.comment = onComment;
    sax.getEntity = onGetEntity;
    sax.resolveEntity = onResolveEntity;
    sax.serror = onStructuredError;
    return sax;
}

} // namespace

// The document on its way from the reader through the repair to libxml2, which asks for it a few
// KiB at a time.
struct DocumentFeed
{
    DocumentReader& reader;
    DocumentRepair repair;
    xmlParserCtxtPtr context = nullptr;
    qsizetype pieceSize = 0; // read at a time
    bool failed = false;     // the reader failed: what it gave before goes on, then an error
    bool huge = false;

    int read(char* buffer, int length);

    // libxml2's limits on one text node (10 MB) and the like are lifted for a bigger document: a
    // 30 MB feed may carry one huge CDATA section. Depth and entity expansion stay bounded by the
    // run's own guards. A document of unknown size (a pipe) may be a big one: libxml2 would apply
    // some limits before 10 MB of it are in (it grows a CDATA section's buffer by doubling).
    void liftLimits()
    {
        huge = true;
        context->options |= XML_PARSE_HUGE; // as xmlCtxtUseOptions() does
        if (context->dict) {
            xmlDictSetLimit(context->dict, 0);
        }
    }
};

int DocumentFeed::read(char* buffer, int length)
{
    QByteArrayView ready = repair.ready();
    while (ready.isEmpty() && !repair.isFinished()) {
        if (pieceSize == 0) {
            // A smaller document needs no more room than its size.
            const qint64 size = reader.size();
            pieceSize = size >= 0 && size < 64 * 1024 ? qsizetype(size) + 1 : 64 * 1024;
        }
        char* const into = repair.room(pieceSize);
        const qsizetype got = failed ? 0 : reader.read(into, pieceSize);
        failed = failed || got < 0;
        repair.pushWritten(std::max<qsizetype>(got, 0), got <= 0);
        ready = repair.ready();
    }
    if (ready.isEmpty()) {
        return failed ? -1 : 0;
    }
    const auto count = static_cast<int>(std::min<qsizetype>(length, ready.size()));
    std::memcpy(buffer, ready.data(), static_cast<size_t>(count));
    repair.consume(count);
    if (!huge && repair.repairedSize() > XML_MAX_TEXT_LENGTH) {
        liftLimits();
    }
    return count;
}

qsizetype MemoryReader::read(char* into, qsizetype size)
{
    const qsizetype count = std::min(size, m_bytes.size() - m_at);
    std::memcpy(into, m_bytes.constData() + m_at, static_cast<size_t>(count));
    m_at += count;
    return count;
}

qsizetype MemoryReader::readAt(qint64 offset, char* into, qsizetype size)
{
    if (offset < 0 || offset > m_bytes.size()) {
        return -1;
    }
    const qsizetype count = std::min<qsizetype>(size, m_bytes.size() - qsizetype(offset));
    std::memcpy(into, m_bytes.constData() + offset, static_cast<size_t>(count));
    return count;
}

std::optional<QString> XMLAttributes::value(QByteArrayView qualifiedName) const
{
    for (int i = 0; i < m_count; ++i) {
        const QByteArrayView localName = localNameAt(i);
        const QByteArrayView prefix = prefixAt(i);
        const bool matches = prefix.isEmpty()
                                 ? localName == qualifiedName
                                 : qualifiedName.size() == prefix.size() + 1 + localName.size() &&
                                       qualifiedName.startsWith(prefix) &&
                                       qualifiedName[prefix.size()] == ':' &&
                                       qualifiedName.endsWith(localName);
        if (matches) {
            return valueAt(i);
        }
    }
    return std::nullopt;
}

QByteArrayView XMLAttributes::prefixAt(int index) const
{
    return view(m_attributes[5 * index + 1]);
}

QByteArrayView XMLAttributes::localNameAt(int index) const
{
    return view(m_attributes[5 * index]);
}

QString XMLAttributes::valueAt(int index) const
{
    const unsigned char** attribute = m_attributes + 5 * index;
    const auto* begin = reinterpret_cast<const char*>(attribute[3]);
    const auto* end = reinterpret_cast<const char*>(attribute[4]);
    // libxml2 leaves references in attribute values when it substitutes no entities ("&#38;"
    // for '&', "&name;" for named ones).
    return decodedCharacterReferences(QByteArrayView(begin, end - begin));
}

bool XMLEventSource::mayStillHold(QByteArrayView text) const
{
    // Only while libxml2 reads the document itself, not a declared entity's text, and with no
    // entities the document declares (their text may hold anything).
    if (!m_feed || !m_context || m_context->inputNr != 1 || !m_context->input ||
        m_feed->repair.hasInternalSubset()) {
        return true;
    }
    const long read = xmlByteConsumed(m_context);
    if (read < 0) {
        return true;
    }
    // The received bytes from where libxml2 stands on (or a little before) hold the rest.
    const qint64 from = m_feed->repair.receivedOffsetBefore(qint64(read) - text.size());
    if (from < 0) {
        return true;
    }
    if (m_lastOf.first != text) { // one search per text and document, however often asked
        m_lastOf = {text.toByteArray(), lastPossibleOffset(m_feed->reader, text)};
    }
    return m_lastOf.second == -2 || m_lastOf.second >= from;
}

XMLEventSource::XMLEventSource(XMLEventHandler& handler)
    : XMLEventSource(handler, Limits{})
{}

XMLEventSource::XMLEventSource(XMLEventHandler& handler, const Limits& limits)
    : m_handler(handler)
    , m_limits(limits)
{}

bool XMLEventSource::parse(const QByteArray& document)
{
    MemoryReader reader(document);
    return parse(reader);
}

bool XMLEventSource::parse(DocumentReader& reader)
{
    DocumentFeed feed{.reader = reader,
                      .repair = DocumentRepair(true),
                      .context = nullptr,
                      .pieceSize = 0,
                      .failed = false,
                      .huge = false};
    const SAXParserContext context = makeSAXParserContext(
        [](void* into, char* buffer, int length) {
            return static_cast<DocumentFeed*>(into)->read(buffer, length);
        },
        &feed,
        makeHandler());
    if (!context) {
        return false;
    }
    feed.context = context.get();
    ParseRun run{.handler = m_handler,
                 .context = context.get(),
                 .limits = m_limits,
                 .repair = &feed.repair,
                 .expanded = 0,
                 .work = 0,
                 .textBytes = 0,
                 .depth = 0,
                 .stopped = false,
                 .entities = {},
                 .text = {}};

    struct ActiveRun
    {
        explicit ActiveRun(ParseRun* run) { activeRun = run; }

        ~ActiveRun() { activeRun = nullptr; }

        ActiveRun(const ActiveRun&) = delete;
        ActiveRun& operator=(const ActiveRun&) = delete;
    } active(&run);

    context->_private = &run;

    // Recover from true damage; never touch the network; the declared encoding is ignored
    // because the text is UTF-8 by now. No XML_PARSE_NOENT or XML_PARSE_DTDLOAD: external
    // entities and DTDs stay unloaded.
    xmlCtxtUseOptions(context.get(),
                      XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_IGNORE_ENC |
                          XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (reader.size() < 0 || reader.size() > XML_MAX_TEXT_LENGTH) {
        feed.liftLimits();
    }
    m_context = context.get();
    m_feed = &feed;
    xmlParseDocument(context.get());
    m_context = nullptr;
    m_feed = nullptr;
    m_lastOf = {};
    if (!run.stopped) {
        flushText(run);
    }
    return context->wellFormed != 0 && !run.damaged && !run.stopped && run.depth == 0 &&
           !feed.failed;
}

} // namespace tramlo::parsing
