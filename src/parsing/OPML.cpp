#include "OPML.h"

#include "CharacterReferences.h"
#include "DocumentDecoding.h"
#include "MarkupLimits.h"
#include "SAXParserContext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QSet>
#include <QXmlStreamWriter>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

namespace tramlo::parsing {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("OPML", text);
}

struct ReadRun
{
    xmlParserCtxtPtr context = nullptr;
    std::vector<OPMLFeed> feeds;
    QString errorMessage; // set when the run stopped itself
    int depth = 0;
    int headDepth = 0; // > 0 inside <head>: its elements are no outlines
    bool sawRoot = false;
    qsizetype outlines = 0;
    QString folder;      // the folder outline directly in <body> the parser is inside
    int folderDepth = 0; // its element's depth; 0 outside folders
    QString firstError;  // libxml2's first complaint: where the damage is, not where it ended
    int firstErrorLine = 0;
};

ReadRun& runOf(void* context)
{
    return *static_cast<ReadRun*>(static_cast<xmlParserCtxtPtr>(context)->_private);
}

void stop(ReadRun& run, const QString& message)
{
    if (run.errorMessage.isEmpty()) {
        run.errorMessage = message;
    }
    xmlStopParser(run.context);
}

bool equalsIgnoringCase(const xmlChar* name, const char* expected)
{
    return name && xmlStrcasecmp(name, reinterpret_cast<const xmlChar*>(expected)) == 0;
}

void onStartElement(void* context,
                    const xmlChar* localName,
                    const xmlChar* /*prefix*/,
                    const xmlChar* /*uri*/,
                    int /*namespaceCount*/,
                    const xmlChar** /*namespaces*/,
                    int attributeCount,
                    int /*defaultedCount*/,
                    const xmlChar** attributes)
{
    ReadRun& run = runOf(context);
    if (++run.depth > maxOPMLDepth) {
        stop(run, tr("its outlines nest deeper than %1 levels").arg(maxOPMLDepth));
        return;
    }
    if (!run.sawRoot) {
        run.sawRoot = true;
        if (!equalsIgnoringCase(localName, "opml")) {
            stop(run,
                 tr("it is not an OPML file (its root element is <%1>)")
                     .arg(QString::fromUtf8(reinterpret_cast<const char*>(localName))));
        }
        return;
    }
    if (run.headDepth > 0 || (run.depth == 2 && equalsIgnoringCase(localName, "head"))) {
        ++run.headDepth;
        return;
    }
    if (!equalsIgnoringCase(localName, "outline")) {
        return;
    }
    if (++run.outlines > maxOPMLOutlines) {
        stop(run, tr("it has more than %1 outlines").arg(maxOPMLOutlines));
        return;
    }
    QString url, title, text, homePage;
    bool hasURL = false;
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar** attribute = attributes + 5 * i;
        if (attribute[1]) {
            continue; // a prefixed attribute belongs to another vocabulary
        }
        const auto* begin = reinterpret_cast<const char*>(attribute[3]);
        const auto* end = reinterpret_cast<const char*>(attribute[4]);
        // libxml2 leaves character references in attribute values when it substitutes no
        // entities ("&#38;" for an ampersand).
        const auto value = [&] {
            return decodedCharacterReferences(QByteArrayView(begin, end - begin));
        };
        if (equalsIgnoringCase(attribute[0], "xmlUrl")) {
            url = value().trimmed();
            hasURL = true;
        } else if (equalsIgnoringCase(attribute[0], "title")) {
            title = value().simplified();
        } else if (equalsIgnoringCase(attribute[0], "text")) {
            text = value().simplified();
        } else if (equalsIgnoringCase(attribute[0], "htmlUrl")) {
            homePage = value().trimmed();
        }
    }
    // <opml> is at depth 1 and <body> at 2: an outline at 3 is at the top of the list.
    constexpr int topOutlineDepth = 3;
    if (!hasURL) {
        // A folder, or a link outline; deeper folders are folded into the outermost one.
        if (run.depth == topOutlineDepth) {
            run.folder = text.isEmpty() ? title : text;
            run.folderDepth = run.depth;
        }
        return;
    }
    if (title.isEmpty()) {
        title = text.isEmpty() ? url : text;
    }
    run.feeds.push_back(
        OPMLFeed{.url = url, .title = title, .homePage = homePage, .folder = run.folder});
}

void onEndElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
{
    ReadRun& run = runOf(context);
    if (run.depth == run.folderDepth) {
        run.folder.clear();
        run.folderDepth = 0;
    }
    --run.depth;
    if (run.headDepth > 0) {
        --run.headDepth;
    }
}

// OPML files declare no entities; one that does is refused before any reference to it is read,
// so nothing (a local file, an address, a billion laughs) is ever brought in.
void onEntityDeclaration(
    void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*)
{
    stop(runOf(context), tr("it declares entities, which subscription lists never use"));
}

xmlParserInputPtr onResolveEntity(void*, const xmlChar*, const xmlChar*)
{
    return nullptr;
}

void onStructuredError(void* context, xmlErrorPtr error)
{
    if (!context || !error || error->level < XML_ERR_ERROR) {
        return;
    }
    ReadRun& run = runOf(context);
    if (run.firstError.isEmpty() && error->message) {
        run.firstError = QString::fromUtf8(error->message).trimmed();
        run.firstErrorLine = error->line;
    }
}

// The text without the characters XML 1.0 cannot carry (control characters, U+FFFE/U+FFFF,
// unpaired surrogates): written as they are, they would make the whole file unreadable.
QString xmlText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.append(c);
            out.append(text[++i]);
            continue;
        }
        const char16_t u = c.unicode();
        const bool allowed = (u >= 0x20 || u == u'\t' || u == u'\n' || u == u'\r') &&
                             !c.isSurrogate() && u != 0xFFFE && u != 0xFFFF;
        if (allowed) {
            out.append(c);
        }
    }
    return out;
}

} // namespace

OPMLReadResult readOPML(const QByteArray& bytes)
{
    const auto failure = [](const QString& why) {
        return OPMLReadResult{.feeds = {}, .errorMessage = why};
    };
    if (bytes.trimmed().isEmpty()) {
        return failure(tr("the file is empty"));
    }
    if (bytes.size() > maxOPMLBytes) {
        return failure(tr("the file is larger than %1 MB").arg(maxOPMLBytes / (1024 * 1024)));
    }
    xmlSAXHandler sax = quietSAXHandler();
    sax.startElementNs = onStartElement;
    sax.endElementNs = onEndElement;
    sax.entityDecl = onEntityDeclaration;
    sax.resolveEntity = onResolveEntity;
    sax.characters = nullptr;
    sax.cdataBlock = nullptr;
    sax.ignorableWhitespace = nullptr;
    sax.serror = onStructuredError;
    // UTF-8 first, so the attribute pass sees every encoding's tags; then each element cut to
    // its first attributes: libxml2 checks each attribute against all before it, and an outline
    // with 200,000 of them would take a minute.
    const QByteArray text = limitMarkup(decodeToUTF8(bytes));
    const SAXParserContext context = makeSAXParserContext(text, sax);
    if (!context) {
        return failure(tr("it could not be read"));
    }

    ReadRun run;
    run.context = context.get();
    context->_private = &run;
    // Never the network, never recovery: a damaged file imports nothing. No XML_PARSE_NOENT or
    // XML_PARSE_DTDLOAD, so no external entity or DTD is loaded. The declared encoding is
    // ignored: the text is UTF-8 by now. Past 10 MB libxml2 stops reading ("Huge input
    // lookup") unless its limits are lifted; depth and outlines stay bounded by this reader's
    // own guards, and no entity is ever declared.
    int options = XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    if (text.size() > XML_MAX_TEXT_LENGTH) {
        options |= XML_PARSE_HUGE;
    }
    xmlCtxtUseOptions(context.get(), options);
    xmlParseDocument(context.get());

    if (!run.errorMessage.isEmpty()) {
        return failure(run.errorMessage);
    }
    if (!context->wellFormed) {
        const QString detail = run.firstError.isEmpty() ? tr("damaged XML") : run.firstError;
        return failure(
            tr("it is not well-formed XML (line %1: %2)").arg(run.firstErrorLine).arg(detail));
    }
    if (!run.sawRoot) {
        return failure(tr("it is not an OPML file"));
    }
    return OPMLReadResult{.feeds = std::move(run.feeds), .errorMessage = {}};
}

QByteArray writeOPML(const std::vector<OPMLFeed>& feeds, const QString& documentTitle)
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(QStringLiteral("opml"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    writer.writeStartElement(QStringLiteral("head"));
    writer.writeTextElement(QStringLiteral("title"), xmlText(documentTitle));
    // RFC 822, as OPML 2.0 asks: English names whatever the person's language.
    writer.writeTextElement(
        QStringLiteral("dateCreated"),
        QLocale::c().toString(QDateTime::currentDateTimeUtc(),
                              QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")));
    writer.writeEndElement();
    writer.writeStartElement(QStringLiteral("body"));
    const auto writeFeed = [&writer](const OPMLFeed& feed) {
        writer.writeEmptyElement(QStringLiteral("outline"));
        writer.writeAttribute(QStringLiteral("type"), QStringLiteral("rss"));
        const QString title = xmlText(feed.title.isEmpty() ? feed.url : feed.title);
        writer.writeAttribute(QStringLiteral("text"), title);
        writer.writeAttribute(QStringLiteral("title"), title);
        writer.writeAttribute(QStringLiteral("xmlUrl"), xmlText(feed.url));
        if (!feed.homePage.isEmpty()) {
            writer.writeAttribute(QStringLiteral("htmlUrl"), xmlText(feed.homePage));
        }
    };
    QSet<QString> writtenFolders;
    for (const OPMLFeed& feed : feeds) {
        if (feed.folder.isEmpty()) {
            writeFeed(feed);
            continue;
        }
        if (writtenFolders.contains(feed.folder)) {
            continue;
        }
        writtenFolders.insert(feed.folder);
        writer.writeStartElement(QStringLiteral("outline"));
        writer.writeAttribute(QStringLiteral("text"), xmlText(feed.folder));
        writer.writeAttribute(QStringLiteral("title"), xmlText(feed.folder));
        for (const OPMLFeed& member : feeds) {
            if (member.folder == feed.folder) {
                writeFeed(member);
            }
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return out;
}

} // namespace tramlo::parsing
