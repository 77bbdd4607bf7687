#include "HTMLTagNames.h"

#include "AsciiText.h"

#include <array>

namespace tramlo::parsing {

namespace {

// A tag name as one number, for the names looked for below (all ASCII letters and digits, at
// most ten long): six bits a character, none of them zero, so no two names share a number. 0 for
// any other name (longer, or holding another character), which matches none of them.
class TagKey
{
public:
    static constexpr std::uint64_t of(std::string_view lowerName)
    {
        std::uint64_t key = 0;
        for (const char c : lowerName) {
            key = (key << 6) | classes[std::size_t(c)];
        }
        return key;
    }

    // Reads the name at p as a tokenizer does, up to white space, '/' or '>' (or the end).
    static std::uint64_t read(const char16_t*& p, const char16_t* end)
    {
        std::uint64_t key = 0;
        const char16_t* const limit = end - p > maxLength ? p + maxLength : end;
        for (; p != limit; ++p) {
            const std::uint8_t code = classOf(*p);
            if (code == 0 || code == endsName) {
                break;
            }
            key = (key << 6) | code;
        }
        if (p != end && classOf(*p) != endsName) { // longer, or another character
            key = 0;
            while (p != end && classOf(*p) != endsName) {
                ++p;
            }
        }
        return key;
    }

private:
    static constexpr int maxLength = 10;
    static constexpr std::uint8_t endsName = 0x40;
    // Digits 1-10, letters of either case 11-36, what ends a name endsName, anything else 0.
    static constexpr std::array<std::uint8_t, 0x80> classes = [] {
        std::array<std::uint8_t, 0x80> table{};
        for (char16_t c = 0; c < 0x80; ++c) {
            const char16_t lower = asciiLower(c);
            if (lower >= u'a' && lower <= u'z') {
                table[c] = std::uint8_t(lower - u'a' + 11);
            } else if (isAsciiDigit(c)) {
                table[c] = std::uint8_t(c - u'0' + 1);
            }
        }
        for (const char16_t c : {u' ', u'\t', u'\n', u'\r', u'\f', u'/', u'>'}) {
            table[c] = endsName;
        }
        return table;
    }();

    static std::uint8_t classOf(char16_t c) { return c < 0x80 ? classes[c] : 0; }
};

// Elements whose start and end separate words. (Two names of one number would not compile.)
bool isBlockElement(std::uint64_t key)
{
    switch (key) {
    case TagKey::of("address"):
    case TagKey::of("article"):
    case TagKey::of("aside"):
    case TagKey::of("blockquote"):
    case TagKey::of("br"):
    case TagKey::of("caption"):
    case TagKey::of("dd"):
    case TagKey::of("details"):
    case TagKey::of("dialog"):
    case TagKey::of("div"):
    case TagKey::of("dl"):
    case TagKey::of("dt"):
    case TagKey::of("fieldset"):
    case TagKey::of("figcaption"):
    case TagKey::of("figure"):
    case TagKey::of("footer"):
    case TagKey::of("form"):
    case TagKey::of("h1"):
    case TagKey::of("h2"):
    case TagKey::of("h3"):
    case TagKey::of("h4"):
    case TagKey::of("h5"):
    case TagKey::of("h6"):
    case TagKey::of("header"):
    case TagKey::of("hr"):
    case TagKey::of("li"):
    case TagKey::of("main"):
    case TagKey::of("nav"):
    case TagKey::of("ol"):
    case TagKey::of("p"):
    case TagKey::of("pre"):
    case TagKey::of("section"):
    case TagKey::of("table"):
    case TagKey::of("tbody"):
    case TagKey::of("td"):
    case TagKey::of("tfoot"):
    case TagKey::of("th"):
    case TagKey::of("thead"):
    case TagKey::of("tr"):
    case TagKey::of("ul"):
        return true;
    default:
        return false;
    }
}

// Elements whose content is not text at all, by their name in lower case.
std::u16string_view droppedElement(std::uint64_t key)
{
    switch (key) {
    case TagKey::of("script"):
        return u"script";
    case TagKey::of("style"):
        return u"style";
    default:
        return {};
    }
}

} // namespace

TagName readTagName(const char16_t*& p, const char16_t* end)
{
    const std::uint64_t key = TagKey::read(p, end);
    return {isBlockElement(key), droppedElement(key)};
}

} // namespace tramlo::parsing
