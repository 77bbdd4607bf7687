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

SAXParserContext makeSAXParserContext(const QByteArray& bytes, const xmlSAXHandler& sax)
{
    // libxml2 sets up its globals on first use, and that first use must not race.
    static const bool libxml2Ready = (xmlInitParser(), true);
    Q_UNUSED(libxml2Ready);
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
