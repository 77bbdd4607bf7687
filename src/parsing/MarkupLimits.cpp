#include "MarkupLimits.h"

#include <QByteArrayView>

#include <cstring>

namespace tramlo::parsing {

namespace {

using Byte = unsigned char;

bool isSpace(Byte c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameStart(Byte c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar(Byte c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// One pass over the document, copying it to `out` only once a first edit is needed.
class Limiter
{
public:
    explicit Limiter(const QByteArray& document)
        : m_input(document)
        , m_begin(reinterpret_cast<const Byte*>(document.constData()))
        , m_end(m_begin + document.size())
    {}

    QByteArray run();

private:
    bool startsWith(const Byte* p, const char* text) const
    {
        const size_t length = std::strlen(text);
        return size_t(m_end - p) >= length && std::memcmp(p, text, length) == 0;
    }

    // Just after `marker` (searched from p), or the end.
    const Byte* after(const Byte* p, const char* marker) const
    {
        const QByteArrayView rest(p, m_end - p);
        const qsizetype at = rest.indexOf(marker);
        return at < 0 ? m_end : p + at + qsizetype(std::strlen(marker));
    }

    const Byte* skipName(const Byte* p) const
    {
        while (p < m_end && isNameChar(*p)) {
            ++p;
        }
        return p;
    }

    const Byte* skipSpace(const Byte* p) const
    {
        while (p < m_end && isSpace(*p)) {
            ++p;
        }
        return p;
    }

    // Just after a quoted literal starting at p (its quote), or the end.
    const Byte* skipLiteral(const Byte* p) const
    {
        const auto* close = static_cast<const Byte*>(std::memchr(p + 1, *p, size_t(m_end - p - 1)));
        return close ? close + 1 : m_end;
    }

    // Drops [from, to) from the output; everything before `from` not yet copied is copied.
    void drop(const Byte* from, const Byte* to)
    {
        if (!m_edited) {
            m_edited = true;
            m_out.reserve(m_input.size());
        }
        m_out.append(reinterpret_cast<const char*>(m_copied), from - m_copied);
        m_copied = to;
    }

    const Byte* doctype(const Byte* p);
    const Byte* internalSubset(const Byte* p);
    const Byte* declaration(const Byte* p);
    const Byte* declarationEnd(const Byte* p) const;
    const Byte* startTag(const Byte* p);

    const QByteArray& m_input;
    const Byte* m_begin;
    const Byte* m_end;
    const Byte* m_copied = m_begin; // input before this is in m_out (once edited)
    QByteArray m_out;
    bool m_edited = false;
};

// At "<!DOCTYPE": the name and external id as they are, then the internal subset if any.
const Byte* Limiter::doctype(const Byte* p)
{
    p += 9;
    while (p < m_end) {
        const Byte c = *p;
        if (c == '"' || c == '\'') {
            p = skipLiteral(p);
        } else if (c == '[') {
            p = internalSubset(p + 1);
        } else if (c == '>') {
            return p + 1;
        } else {
            ++p;
        }
    }
    return p;
}

// Inside "[ ... ]": only what a feed can use is kept, the declarations of general entities (for
// its own named references), with comments and processing instructions. Parameter entities'
// declarations and references go, and so do element, attribute-list and notation declarations
// (libxml2 reads them for validation only, and with a parameter entity taken out of one it
// would stop the whole document) and any stray text.
const Byte* Limiter::internalSubset(const Byte* p)
{
    while (p < m_end) {
        const Byte c = *p;
        if (c == ']') {
            return p + 1;
        }
        if (isSpace(c)) {
            ++p;
        } else if (startsWith(p, "<!--")) {
            p = after(p + 4, "-->");
        } else if (startsWith(p, "<?")) {
            p = after(p + 2, "?>");
        } else if (startsWith(p, "<!")) {
            p = declaration(p);
        } else {
            const Byte* next = p + 1;
            while (next < m_end && *next != '<' && *next != ']' && !isSpace(*next)) {
                ++next;
            }
            drop(p, next);
            p = next;
        }
    }
    return p;
}

// Just after the '>' that ends the declaration at p, quoted literals skipped.
const Byte* Limiter::declarationEnd(const Byte* p) const
{
    while (p < m_end && *p != '>') {
        p = (*p == '"' || *p == '\'') ? skipLiteral(p) : p + 1;
    }
    return p < m_end ? p + 1 : m_end;
}

// At "<!" inside the subset: one markup declaration up to its '>'.
const Byte* Limiter::declaration(const Byte* p)
{
    const Byte* const start = p;
    const Byte* q = startsWith(p, "<!ENTITY") ? skipSpace(p + 8) : p;
    if (q == p || q == p + 8 || q >= m_end || *q == '%') {
        // Not a general entity's declaration: gone, literals and all.
        const Byte* end = declarationEnd(p + 2);
        drop(start, end);
        return end;
    }
    p = q;
    while (p < m_end && *p != '>') {
        const Byte c = *p;
        if (c == '"' || c == '\'') {
            const Byte* close = skipLiteral(p);
            // In an entity's value a '%' would start a parameter-entity reference; as a
            // character reference it stays the literal percent sign it reads as.
            for (const Byte* r = p + 1; r < close; ++r) {
                if (*r == '%') {
                    drop(r, r + 1);
                    m_out.append("&#37;");
                }
            }
            p = close;
        } else if (c == '%') {
            const Byte* name = skipName(p + 1);
            const Byte* end = name < m_end && *name == ';' ? name + 1 : name;
            drop(p, end);
            p = end;
        } else {
            ++p;
        }
    }
    return p < m_end ? p + 1 : m_end;
}

// At '<' + a name: the tag up to its '>', attributes beyond the allowed number dropped.
const Byte* Limiter::startTag(const Byte* p)
{
    p = skipName(p + 1);
    int count = 0;
    while (p < m_end) {
        p = skipSpace(p);
        // The white space before a dropped attribute stays, so what comes before it keeps ending
        // where it ended.
        const Byte* const attributeStart = p;
        if (p >= m_end || *p == '>' || *p == '/' || *p == '<') {
            return p;
        }
        // One attribute: a name (or any stray byte), then "= value" if present.
        const Byte* const nameEnd = skipName(p);
        p = nameEnd > p ? nameEnd : p + 1;
        const Byte* q = skipSpace(p);
        if (q < m_end && *q == '=') {
            q = skipSpace(q + 1);
            if (q < m_end && (*q == '"' || *q == '\'')) {
                q = skipLiteral(q);
            } else {
                while (q < m_end && !isSpace(*q) && *q != '>' && *q != '<') {
                    ++q;
                }
            }
            p = q;
        }
        if (++count > maxAttributesPerElement) {
            drop(attributeStart, p);
        }
    }
    return p;
}

QByteArray Limiter::run()
{
    const Byte* p = m_begin;
    bool inProlog = true; // a DOCTYPE comes before the first element
    while (p < m_end) {
        const auto* lt = static_cast<const Byte*>(std::memchr(p, '<', size_t(m_end - p)));
        if (!lt) {
            break;
        }
        p = lt;
        if (startsWith(p, "<!--")) {
            p = after(p + 4, "-->");
        } else if (startsWith(p, "<![CDATA[")) {
            p = after(p + 9, "]]>");
        } else if (startsWith(p, "<?")) {
            p = after(p + 2, "?>");
        } else if (inProlog && startsWith(p, "<!DOCTYPE")) {
            p = doctype(p);
        } else if (p + 1 < m_end && isNameStart(p[1])) {
            inProlog = false;
            p = startTag(p);
        } else {
            ++p;
        }
    }
    if (!m_edited) {
        return m_input;
    }
    m_out.append(reinterpret_cast<const char*>(m_copied), m_end - m_copied);
    return m_out;
}

} // namespace

QByteArray limitMarkup(const QByteArray& document)
{
    return Limiter(document).run();
}

} // namespace tramlo::parsing
