/*
 * Builds libxml2 parser contexts, from a byte array or a read callback, and owns them through a
 * deleter. Both factories initialise the library first, then install the caller's handler table in
 * the new context.
 */
#include "SAXParserContext.h"

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <limits>

namespace tramlo::parsing {

void SAXParserContextDeleter::operator()(xmlParserCtxtPtr context) const
{
    // xmlFreeParserCtxt() does not free myDoc, so a document the SAX2 defaults started would leak
    // without this.
    if (context->myDoc) {
        xmlFreeDoc(context->myDoc);
        context->myDoc = nullptr;
    }
    xmlFreeParserCtxt(context);
}

xmlSAXHandler quietSAXHandler()
{
    xmlSAXHandler sax{};
    // Fills the table with the defaults, so it must come before the lines that clear entries.
    xmlSAXVersion(&sax, 2);
    sax.externalSubset = nullptr;
    sax.reference = nullptr;
    sax.comment = nullptr;
    sax.processingInstruction = nullptr;
    sax.setDocumentLocator = nullptr;
    sax.startElement = nullptr;
    sax.endElement = nullptr;
    sax.warning = nullptr;
    sax.error = nullptr;
    sax.fatalError = nullptr;
    return sax;
}

namespace {

// libxml2 sets up its globals on first use, and that first use must not race.
void readyLibxml2()
{
    static const bool ready = (xmlInitParser(), true);
    Q_UNUSED(ready);
}

SAXParserContext withHandler(xmlParserCtxtPtr made, const xmlSAXHandler& sax)
{
    SAXParserContext context(made);
    // The table is copied into the context's own, so the caller's may be a temporary; a null
    // context passes through.
    if (context) {
        *context->sax = sax;
        context->userData = context.get();
    }
    return context;
}

} // namespace

SAXParserContext makeSAXParserContext(const QByteArray& bytes, const xmlSAXHandler& sax)
{
    readyLibxml2();
    // Must precede the cast, which would cut the size down: 2^32 + 5 bytes would be parsed as 5.
    if (bytes.size() > std::numeric_limits<int>::max()) {
        return nullptr;
    }
    return withHandler(xmlCreateMemoryParserCtxt(bytes.constData(), static_cast<int>(bytes.size())),
                       sax);
}

SAXParserContext
makeSAXParserContext(xmlInputReadCallback read, void* readContext, const xmlSAXHandler& sax)
{
    readyLibxml2();
    return withHandler(
        xmlCreateIOParserCtxt(nullptr, nullptr, read, nullptr, readContext, XML_CHAR_ENCODING_NONE),
        sax);
}

} // namespace tramlo::parsing
