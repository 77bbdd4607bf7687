#include "JSONItemLimit.h"

#include <QByteArrayView>

#include <cstring>
#include <vector>

namespace tramlo::parsing {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where one cut goes: [from, to) is removed, and `leftOut` objects with it.
struct Cut
{
    qsizetype from = 0;
    qsizetype to = 0;
    int leftOut = 0;
};

} // namespace

LimitedItems keepFirstItems(const QByteArray& json, int maxObjects)
{
    const QByteArrayView text(json);
    const qsizetype size = text.size();
    // No array can hold more objects than the text has '{' (in strings too): most documents are
    // settled by memchr, without the scan.
    qsizetype braces = 0;
    for (const char* p = text.data(); size > 0 && braces <= maxObjects; ++p, ++braces) {
        p = static_cast<const char*>(std::memchr(p, '{', std::size_t(text.end() - p)));
        if (!p) {
            break;
        }
    }
    if (braces <= maxObjects) {
        return {json, 0};
    }
    std::vector<Cut> cuts;

    int depth = 0;
    qsizetype keyStart = -1; // the last string read at depth 1, as a candidate key
    qsizetype keyEnd = -1;
    // Inside an "items" array (its elements are at depth 2):
    bool inItems = false;
    bool elementStarts = false; // the next non-space character begins an element
    int objects = 0;
    Cut cut;
    bool cutting = false;

    for (qsizetype i = 0; i < size; ++i) {
        const char c = text[i];
        if (isSpace(c)) {
            continue;
        }
        if (inItems && depth == 2 && elementStarts) {
            elementStarts = false;
            if (c == '{' && ++objects > maxObjects) {
                if (!cutting) {
                    cutting = true;
                    cut.leftOut = 0;
                }
                ++cut.leftOut;
            }
        }
        if (c == '"') {
            const qsizetype start = i + 1;
            // The closing quote: the next one after an even run of backslashes.
            while (true) {
                const auto* quote = static_cast<const char*>(
                    std::memchr(text.data() + i + 1, '"', std::size_t(size - i - 1)));
                if (!quote) {
                    return {json, 0}; // an unclosed string: leave the document to the reader
                }
                i = quote - text.data();
                qsizetype backslashes = 0;
                while (i - 1 - backslashes >= start && text[i - 1 - backslashes] == '\\') {
                    ++backslashes;
                }
                if (backslashes % 2 == 0) {
                    break;
                }
            }
            if (depth == 1) {
                keyStart = start;
                keyEnd = i;
            }
            continue;
        }
        switch (c) {
        case '{':
        case '[':
            ++depth;
            if (c == '[' && depth == 2 && keyStart >= 0 &&
                text.sliced(keyStart, keyEnd - keyStart) == "items") {
                inItems = true;
                elementStarts = true;
                objects = 0;
                cutting = false;
            }
            break;
        case '}':
        case ']':
            if (inItems && depth == 2) {
                if (cutting) {
                    cut.to = i;
                    cuts.push_back(cut);
                }
                inItems = false;
                cutting = false;
            }
            if (--depth < 0) {
                return {json, 0};
            }
            break;
        case ',':
            if (inItems && depth == 2) {
                // The comma before the first element to go starts the cut.
                if (!cutting && objects == maxObjects) {
                    cut.from = i;
                }
                elementStarts = true;
            }
            break;
        case ':':
            break;
        default:
            if (depth == 1) {
                keyStart = -1; // a value, not a key
            }
            break;
        }
    }

    if (cuts.empty()) {
        return {json, 0};
    }
    LimitedItems limited;
    limited.json.reserve(size);
    qsizetype copied = 0;
    for (const Cut& each : cuts) {
        limited.json.append(text.sliced(copied, each.from - copied));
        copied = each.to;
        limited.objectsLeftOut += each.leftOut;
    }
    limited.json.append(text.sliced(copied));
    return limited;
}

} // namespace tramlo::parsing
