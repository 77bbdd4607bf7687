// tramlo-parse FILE|- [--base URL]: prints what the parser reads from one document (RSS, Atom or
// JSON Feed; or the feed links of an HTML page) as one JSON object; the interface outside
// comparisons run against, so its keys and their order never change: keys are only ever added
// after the existing ones.

#include "parsing/ParsedFeed.h"

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <string>
#include <string_view>

namespace {

// Collects the output in one buffer and writes it to stdout in large blocks. A string is written
// in one pass straight into the buffer: runs of characters that need no escape are copied as
// they stand, the others become UTF-8 or an escape.
class JSONWriter
{
public:
    // Left uninitialised: zero-filling it would touch every page of it, a fault each, even for a
    // one-line answer.
    JSONWriter()
        : m_buffer(new char[capacity])
    {}

    ~JSONWriter() { flush(); }

    JSONWriter(const JSONWriter&) = delete;
    JSONWriter& operator=(const JSONWriter&) = delete;

    void raw(std::string_view text)
    {
        char* out = room(text.size());
        std::memcpy(out, text.data(), text.size());
        m_size += text.size();
    }

    void string(const QString& text)
    {
        const auto* p = reinterpret_cast<const char16_t*>(text.utf16());
        const char16_t* const end = p + text.size();
        // At most six bytes per UTF-16 unit ("\u001f"), and the quotes.
        char* const start = room(std::size_t(text.size()) * 6 + 2);
        char* out = start;
        *out++ = '"';
        while (p != end) {
            p = copyPlainRun(p, end, out);
            // Four units at a time while all are plain ASCII (no quote, backslash or control).
            while (end - p >= 4 && isPlain(p[0]) && isPlain(p[1]) && isPlain(p[2]) &&
                   isPlain(p[3])) {
                out[0] = char(p[0]);
                out[1] = char(p[1]);
                out[2] = char(p[2]);
                out[3] = char(p[3]);
                out += 4;
                p += 4;
            }
            if (p == end) {
                break;
            }
            const char16_t c = *p++;
            if (isPlain(c)) {
                *out++ = char(c);
            } else if (c == u'"' || c == u'\\') {
                *out++ = '\\';
                *out++ = char(c);
            } else if (c == u'\n') {
                out = copy(out, "\\n");
            } else if (c == u'\r') {
                out = copy(out, "\\r");
            } else if (c == u'\t') {
                out = copy(out, "\\t");
            } else if (c < 0x20) {
                static constexpr char hex[] = "0123456789abcdef";
                out = copy(out, "\\u00");
                *out++ = hex[c >> 4];
                *out++ = hex[c & 0xF];
            } else {
                char32_t code = c;
                if (QChar::isHighSurrogate(c) && p != end && QChar::isLowSurrogate(*p)) {
                    code = QChar::surrogateToUcs4(c, *p++);
                } else if (QChar::isSurrogate(c)) {
                    code = 0xFFFD; // a lone half of a pair is no character
                }
                out = utf8(code, out);
            }
        }
        *out++ = '"';
        m_size += std::size_t(out - start);
    }

    void optionalString(const std::optional<QString>& text)
    {
        if (text) {
            string(*text);
        } else {
            raw("null");
        }
    }

    void flush()
    {
        if (m_size > 0) {
            std::fwrite(m_buffer.get(), 1, m_size, stdout);
            m_size = 0;
        }
    }

private:
    static constexpr std::size_t capacity = 256 * 1024;

    static bool isPlain(char16_t c) { return c >= 0x20 && c < 0x80 && c != u'"' && c != u'\\'; }

    // Copies the plain run at p sixteen units at a time (then eight), up to the first special
    // unit in the block that holds one; where the processor has no SSE2, the loop after it does
    // the work.
    static const char16_t* copyPlainRun(const char16_t* p, const char16_t* end, char*& out)
    {
#if defined(__SSE2__)
        const __m128i space = _mm_set1_epi16(0x20);
        const __m128i del = _mm_set1_epi16(0x7F);
        const __m128i quote = _mm_set1_epi16('"');
        const __m128i backslash = _mm_set1_epi16('\\');
        // Signed comparisons: a unit from 0x8000 up is negative, so "below a space" too.
        const auto special = [&](__m128i units) {
            return _mm_or_si128(
                _mm_or_si128(_mm_cmplt_epi16(units, space), _mm_cmpgt_epi16(units, del)),
                _mm_or_si128(_mm_cmpeq_epi16(units, quote), _mm_cmpeq_epi16(units, backslash)));
        };
        // All the units loaded are stored (the caller's room holds six bytes a unit); only the
        // plain ones before the first special unit count.
        while (end - p >= 16) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
            const auto mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_packs_epi16(special(low), special(high))));
            if (mask != 0) {
                const int plain = __builtin_ctz(mask);
                out += plain;
                return p + plain;
            }
            out += 16;
            p += 16;
        }
        while (end - p >= 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
            const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special(units)));
            if (mask != 0) {
                const int plain = __builtin_ctz(mask) / 2;
                out += plain;
                p += plain;
                break;
            }
            out += 8;
            p += 8;
        }
#else
        Q_UNUSED(end);
        Q_UNUSED(out);
#endif
        return p;
    }

    // Space for `length` more bytes at the end of the buffer, flushing (or growing, for one
    // longer text) first.
    char* room(std::size_t length)
    {
        if (m_size + length > m_capacity) {
            flush();
            if (length > m_capacity) {
                m_buffer.reset(new char[length]); // empty after the flush: nothing to keep
                m_capacity = length;
            }
        }
        return m_buffer.get() + m_size;
    }

    static char* copy(char* out, std::string_view text)
    {
        std::memcpy(out, text.data(), text.size());
        return out + text.size();
    }

    static char* utf8(char32_t code, char* out)
    {
        if (code < 0x800) {
            *out++ = char(0xC0 | (code >> 6));
            *out++ = char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *out++ = char(0xE0 | (code >> 12));
            *out++ = char(0x80 | ((code >> 6) & 0x3F));
            *out++ = char(0x80 | (code & 0x3F));
        } else {
            *out++ = char(0xF0 | (code >> 18));
            *out++ = char(0x80 | ((code >> 12) & 0x3F));
            *out++ = char(0x80 | ((code >> 6) & 0x3F));
            *out++ = char(0x80 | (code & 0x3F));
        }
        return out;
    }

    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity = capacity;
    std::size_t m_size = 0;
};

// "yyyy-MM-ddTHH:mm:ssZ" without QDateTime's format parser or printf: one date per entry adds
// up.
std::string_view utcText(const QDateTime& date, std::array<char, 32>& buffer)
{
    const QDateTime utc = date.toUTC();
    const QDate day = utc.date();
    const QTime time = utc.time();
    const int year = day.year();
    if (year < 0 || year > 9999) { // outside four digits: printf's way
        const int length = std::snprintf(buffer.data(),
                                         buffer.size(),
                                         "%04d-%02d-%02dT%02d:%02d:%02dZ",
                                         year,
                                         day.month(),
                                         day.day(),
                                         time.hour(),
                                         time.minute(),
                                         time.second());
        return {buffer.data(), std::size_t(length)};
    }
    char* out = buffer.data();
    const auto two = [&](int value) {
        *out++ = char('0' + value / 10);
        *out++ = char('0' + value % 10);
    };
    two(year / 100);
    two(year % 100);
    *out++ = '-';
    two(day.month());
    *out++ = '-';
    two(day.day());
    *out++ = 'T';
    two(time.hour());
    *out++ = ':';
    two(time.minute());
    *out++ = ':';
    two(time.second());
    *out++ = 'Z';
    return {buffer.data(), std::size_t(out - buffer.data())};
}

// The output's head, then its entries, each written once: from the stream as they are read,
// then those the document left in the feed.
class FeedWriter : public tramlo::parsing::EntryStream
{
public:
    explicit FeedWriter(JSONWriter& out)
        : m_out(out)
    {}

    void take(const std::optional<QString>& feedTitle,
              tramlo::parsing::ParsedEntry&& entry) override
    {
        start(true, feedTitle); // only a feed has entries
        this->entry(entry);
    }

    // The head, the first time only.
    void start(bool isFeed, const std::optional<QString>& feedTitle)
    {
        if (m_started) {
            return;
        }
        m_started = true;
        m_out.raw("{\"isFeed\": ");
        m_out.raw(isFeed ? "true" : "false");
        m_out.raw(", \"feedTitle\": ");
        m_out.optionalString(feedTitle);
        m_out.raw(", \"items\": [");
    }

    void entry(const tramlo::parsing::ParsedEntry& entry)
    {
        m_out.raw(m_first ? "{\"title\": " : ", {\"title\": ");
        m_first = false;
        m_out.string(entry.title);
        m_out.raw(", \"link\": ");
        m_out.string(entry.link);
        m_out.raw(", \"description\": ");
        m_out.optionalString(entry.description);
        m_out.raw(", \"pubDate\": ");
        if (entry.pubDate) {
            m_out.raw("\"");
            m_out.raw(utcText(*entry.pubDate, m_dateBuffer));
            m_out.raw("\"");
        } else {
            m_out.raw("null");
        }
        m_out.raw(", \"contentHTML\": ");
        m_out.string(entry.contentHTML);
        m_out.raw(", \"contentBase\": ");
        m_out.string(entry.contentBase);
        m_out.raw(", \"author\": ");
        m_out.string(entry.author);
        m_out.raw(", \"enclosures\": [");
        bool firstEnclosure = true;
        for (const tramlo::parsing::ParsedEnclosure& enclosure : entry.enclosures) {
            m_out.raw(firstEnclosure ? "{\"url\": " : ", {\"url\": ");
            firstEnclosure = false;
            m_out.string(enclosure.url);
            m_out.raw(", \"type\": ");
            m_out.string(enclosure.type);
            m_out.raw(", \"length\": ");
            m_out.raw(enclosure.length ? std::to_string(*enclosure.length) : std::string("null"));
            m_out.raw("}");
        }
        m_out.raw("]}");
    }

private:
    JSONWriter& m_out;
    bool m_started = false;
    bool m_first = true;
    std::array<char, 32> m_dateBuffer{};
};

// The input read in pieces, never mapped nor held: a file (which can be read again, for the
// parser's look-ahead) or a pipe (whose bytes are kept, in case the document is a page whose
// feed links are wanted at the end).
class InputReader : public tramlo::parsing::DocumentReader
{
public:
    explicit InputReader(int descriptor)
        : m_descriptor(descriptor)
    {
        struct stat status
        {};

        // A file given as standard input may have been read into already: offsets count from
        // where it stands.
        if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
            m_origin = std::max<off_t>(0, lseek(descriptor, 0, SEEK_CUR));
            m_size = std::max<qint64>(0, status.st_size - m_origin);
        }
    }

    qsizetype read(char* into, qsizetype size) override
    {
        for (;;) {
            const ssize_t got = ::read(m_descriptor, into, std::size_t(size));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                m_error = errno;
                return -1;
            }
            if (m_size < 0) {
                m_kept.append(into, qsizetype(got));
            }
            return qsizetype(got);
        }
    }

    qint64 size() const override { return m_size; }

    qsizetype readAt(qint64 offset, char* into, qsizetype size) override
    {
        if (m_size < 0) {
            return -1;
        }
        qsizetype done = 0;
        while (done < size) {
            const ssize_t got = ::pread(
                m_descriptor, into + done, std::size_t(size - done), m_origin + offset + done);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            done += qsizetype(got);
        }
        return done;
    }

    // The whole document, read again (a file) or as kept (a pipe).
    QByteArray whole()
    {
        if (m_size < 0) {
            return m_kept;
        }
        QByteArray bytes(qsizetype(m_size), Qt::Uninitialized);
        bytes.truncate(readAt(0, bytes.data(), bytes.size()));
        return bytes;
    }

    int error() const { return m_error; }

private:
    int m_descriptor;
    off_t m_origin = 0;
    qint64 m_size = -1;
    int m_error = 0;
    QByteArray m_kept;
};

int usage()
{
    std::fputs("usage: tramlo-parse FILE|- [--base URL]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // One document, then exit: memory freed on the way is kept for reuse instead of going back
    // to the kernel, whose fresh pages cost a fault each on first touch.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_TOP_PAD, 64 * 1024 * 1024);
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
    const bool isStandardInput = path == u"-";
    const int descriptor =
        isStandardInput ? STDIN_FILENO : ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (descriptor < 0) {
        std::fprintf(
            stderr, "tramlo-parse: cannot read %s: %s\n", qPrintable(path), std::strerror(errno));
        return 2;
    }
    InputReader input(descriptor);

    // Entries are written as they are read, once the title before them is known (see
    // EntryStream); the rest when the document is done.
    JSONWriter out;
    FeedWriter writer(out);
    const tramlo::parsing::ParsedFeed parsed =
        tramlo::parsing::readFeedDocument(input, base, QString(), writer);
    if (input.error() != 0) {
        // What was written so far stays unfinished: no one takes it for the whole document.
        out.flush();
        std::fflush(stdout);
        std::fprintf(stderr,
                     "tramlo-parse: cannot read %s: %s\n",
                     qPrintable(path),
                     std::strerror(input.error()));
        std::_Exit(2);
    }
    writer.start(parsed.isFeed, parsed.feedTitle);
    for (const tramlo::parsing::ParsedEntry& entry : parsed.entries) {
        writer.entry(entry);
    }
    out.raw("], \"feedLinks\": [");
    // A feed names no other feeds for the subscribe flow; only a page's links count.
    if (!parsed.isFeed) {
        bool first = true;
        for (const QUrl& link : tramlo::parsing::findFeedLinks(input.whole(), base)) {
            out.raw(first ? "" : ", ");
            first = false;
            out.string(link.toString(QUrl::FullyEncoded));
        }
    }
    out.raw("]}\n");
    out.flush();
    // One document, then exit: the system takes the memory back at once, where freeing every
    // entry's texts one by one first would cost time. A failed write is a failure.
    const int status = std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    std::_Exit(status);
}
