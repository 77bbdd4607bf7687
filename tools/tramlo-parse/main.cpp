// tramlo-parse FILE [--base URL]: prints what the parser reads from one document as one JSON
// object; the interface outside comparisons run against, so its shape never changes.

#include "parsing/ParsedFeed.h"

#include <QFile>
#include <QUrl>

#include <cstdio>

namespace {

void appendJSONString(QByteArray& out, const QString& text)
{
    out.append('"');
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.append('\\').append(c);
        } else if (c == '\n') {
            out.append("\\n");
        } else if (c == '\r') {
            out.append("\\r");
        } else if (c == '\t') {
            out.append("\\t");
        } else if (byte < 0x20) {
            out.append("\\u00").append(QByteArray::number(byte, 16).rightJustified(2, '0'));
        } else {
            out.append(c);
        }
    }
    out.append('"');
}

void appendOptional(QByteArray& out, const std::optional<QString>& text)
{
    if (text) {
        appendJSONString(out, *text);
    } else {
        out.append("null");
    }
}

int usage()
{
    std::fputs("usage: tramlo-parse FILE [--base URL]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QString path;
    QUrl base;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--base" && i + 1 < argc) {
            base = QUrl(QString::fromLocal8Bit(argv[++i]));
        } else if (path.isEmpty() && !argument.startsWith("--")) {
            path = QString::fromLocal8Bit(argument);
        } else {
            return usage();
        }
    }
    if (path.isEmpty()) {
        return usage();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr,
                     "tramlo-parse: cannot read %s: %s\n",
                     qPrintable(path),
                     qPrintable(file.errorString()));
        return 2;
    }
    const QByteArray document = file.readAll();

    const tramlo::parsing::ParsedFeed parsed = tramlo::parsing::readFeedDocument(document, base);
    QByteArray out = "{\"isFeed\": ";
    out.append(parsed.isFeed ? "true" : "false");
    out.append(", \"feedTitle\": ");
    appendOptional(out, parsed.feedTitle);
    out.append(", \"items\": [");
    bool first = true;
    for (const tramlo::parsing::ParsedEntry& entry : parsed.entries) {
        out.append(first ? "" : ", ");
        first = false;
        out.append("{\"title\": ");
        appendJSONString(out, entry.title);
        out.append(", \"link\": ");
        appendJSONString(out, entry.link);
        out.append(", \"description\": ");
        appendOptional(out, entry.description);
        out.append(", \"pubDate\": ");
        if (entry.pubDate) {
            const QDateTime utc = entry.pubDate->toUTC();
            appendJSONString(out, utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")));
        } else {
            out.append("null");
        }
        out.append('}');
    }
    out.append("], \"feedLinks\": [");
    // A feed names no other feeds for the subscribe flow; only a page's links count.
    if (!parsed.isFeed) {
        first = true;
        for (const QUrl& link : tramlo::parsing::findFeedLinks(document, base)) {
            out.append(first ? "" : ", ");
            first = false;
            appendJSONString(out, link.toString(QUrl::FullyEncoded));
        }
    }
    out.append("]}\n");
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
    return 0;
}
