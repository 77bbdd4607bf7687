#include "SAXParserContext.h"

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <limits>

namespace tramlo::parsing {

void SAXParserContextDeleter::operator()(xmlParserCtxtPtr context) const
{
    if (context->myDoc) {
        xmlFreeDoc(context->myDoc);
        context->myDoc = nullptr;
    }
    xmlFreeParserCtxt(context);
}

xmlSAXHandler quietSAXHandler()
{
    xmlSAXHandler sax{};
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
void prepareLibxml2()
{
    static const bool libxml2Ready = (xmlInitParser(), true);
    Q_UNUSED(libxml2Ready);
}

} // namespace

SAXParserContext makeSAXPushParserContext(const xmlSAXHandler& sax)
{
    prepareLibxml2();
    xmlSAXHandler handler = sax;
    // With no user data of its own, the context is the user data, as the SAX2 defaults expect.
    return SAXParserContext(xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr));
}

SAXParserContext makeSAXParserContext(const QByteArray& bytes, const xmlSAXHandler& sax)
{
    prepareLibxml2();
    if (bytes.size() > std::numeric_limits<int>::max()) {
        return nullptr;
    }
    SAXParserContext context(
        xmlCreateMemoryParserCtxt(bytes.constData(), static_cast<int>(bytes.size())));
    if (context) {
        *context->sax = sax;
        context->userData = context.get();
    }
    return context;
}

} // namespace tramlo::parsing
