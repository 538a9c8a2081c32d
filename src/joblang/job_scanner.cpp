/*
 * Cuts job text into tokens, taking the longest match at each position. JobScanner::next() skips
 * blanks and // comments, reads numbers, labels and speed units itself, and hands capitals,
 * punctuation, '#' and '[' to three const matchers that report what they found without moving.
 * Only next() then advances m_p past the match and adds the line feeds inside it to m_lineNo. The
 * keyword table is built on first use, shared by all scanners and only read afterwards. Token text
 * is a view into the caller's buffer, so that buffer must outlive the tokens.
 */
#include "joblang/job_scanner.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "joblang/command.h"

namespace {

struct KeywordEntry {
    std::string_view text;
    int kind;
    int ival;
};

// Keywords by first byte, longest first, so the first that matches is the longest.
struct KeywordTable {
    // One bucket for each byte value, so any input byte, cast to unsigned char, is a valid index.
    std::vector<KeywordEntry> byFirst[256];

    KeywordTable()
    {
        auto add = [this](std::string_view text, int kind, int ival) {
            byFirst[static_cast<unsigned char>(text[0])].push_back({text, kind, ival});
        };
#define JOB_KW_ADD(name, text, family) add(text, KW_##name, 0);
        JOB_KEYWORDS(JOB_KW_ADD)
#undef JOB_KW_ADD
        add("FLOAT", KW_DOUBLE, 0);  // one kind for both spellings
        // ON and OFF come out as integer tokens with ival 1 and 0, so a rule that takes an integer
        // takes them too.
        add("ON", TOK_INTEGER, 1);
        add("OFF", TOK_INTEGER, 0);
        // The sort is stable: spellings of equal length keep the order in which they were added.
        for (auto& bucket : byFirst) {
            std::stable_sort(bucket.begin(), bucket.end(), [](const KeywordEntry& a, const KeywordEntry& b) {
                return a.text.size() > b.text.size();
            });
        }
    }
};

const KeywordTable& keywordTable()
{
    static const KeywordTable table;
    return table;
}

// Indexed by kind - TOK_FIRST_KEYWORD, as is kKeywordNames. Both expand the same JOB_KEYWORDS
// list, so the KW_ values must follow that list's order without gaps.
const int kFamilies[] = {
#define JOB_KW_FAMILY(name, text, family) static_cast<int>(CommandFamily::family),
    JOB_KEYWORDS(JOB_KW_FAMILY)
#undef JOB_KW_FAMILY
};

const char* const kKeywordNames[] = {
#define JOB_KW_NAME(name, text, family) text,
    JOB_KEYWORDS(JOB_KW_NAME)
#undef JOB_KW_NAME
};

// Plain ASCII ranges, independent of the locale; bytes of 0x80 and above fail all four tests.
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool isLetter(char c) { return isUpper(c) || (c >= 'a' && c <= 'z'); }
inline bool isNameChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }

}  // namespace

namespace joblang {

int jobKeywordFamily(int kind)
{
    if (kind < TOK_FIRST_KEYWORD || kind >= TOK_COUNT) return static_cast<int>(CommandFamily::NONE);
    return kFamilies[kind - TOK_FIRST_KEYWORD];
}

// FLOAT shares its kind with KW_DOUBLE, so it is reported under the spelling that the list gives
// KW_DOUBLE.
const char* jobTokenName(int kind)
{
    if (kind >= TOK_FIRST_KEYWORD && kind < TOK_COUNT) return kKeywordNames[kind - TOK_FIRST_KEYWORD];
    switch (kind) {
    case TOK_EOF: return "end of file";
    case TOK_POSLETTER: return "position";
    case TOK_REAL: return "real";
    case TOK_INTEGER: return "integer";
    case TOK_LABEL: return "label";
    case TOK_TEXT: return "text";
    case TOK_IOPREFIX: return "IO prefix";
    case TOK_FRAME: return "frame name";
    case TOK_UCOMP: return "user-frame component";
    case TOK_TCOMP: return "tool-frame component";
    case TOK_UNIT: return "speed unit";
    case TOK_COMMENT: return "comment block";
    case TOK_HASH: return "#";
    case TOK_BRACKETNAME: return "bracketed name";
    case TOK_WIDENAME: return "wide bracketed name";
    case TOK_VERSION: return "version";
    case TOK_VARNAME: return "variable name";
    case TOK_INDIRECTPOS: return "indirect position";
    case TOK_MOVEWORD: return "move word";
    case TOK_MALFORMED: return "malformed";
    default: return "?";
    }
}

}  // namespace joblang

JobScanner::JobScanner(const char* data, size_t size) : m_p(data), m_end(data + size) {}

// Tries each pattern at m_p and returns the longest length, or 0 with kind untouched. Needs at
// least one character left, since p[0] is read without a check.
size_t JobScanner::matchLetters(int& kind, JobTokenValue& tok) const
{
    const char* p = m_p;
    size_t left = static_cast<size_t>(m_end - p);
    // Reads past the end give '\0', which matches no pattern, so the lookahead needs no bounds
    // tests of its own.
    auto at = [&](size_t i) -> char { return i < left ? p[i] : '\0'; };
    size_t best = 0;
    auto offer = [&](size_t len, int k) {
        // Strictly longer, so on a tie the earlier offer stays. The order of the offers below is
        // therefore part of the language.
        if (len > best) {
            best = len;
            kind = k;
        }
    };

    // Keywords and the move word.
    for (const KeywordEntry& e : keywordTable().byFirst[static_cast<unsigned char>(p[0])]) {
        if (e.text.size() <= left && std::memcmp(p, e.text.data(), e.text.size()) == 0) {
            if (e.text.size() > best) {
                best = e.text.size();
                kind = e.kind;
                tok.ival = e.ival;
            }
            // The bucket runs from longest to shortest, so later entries cannot beat this match.
            break;
        }
    }
    if (p[0] == 'M' && at(1) == 'o' && at(2) == 'v' && isUpper(at(3))) offer(4, TOK_MOVEWORD);

    // IO-port prefixes.
    if ((p[0] == 'O' || p[0] == 'I') && at(1) == 'G' && at(2) == 'H' && at(3) == '#') offer(4, TOK_IOPREFIX);
    // Takes OT#, OG#, IN# and IG#.
    if (at(2) == '#' &&
        ((p[0] == 'O' && (at(1) == 'T' || at(1) == 'G')) || (p[0] == 'I' && (at(1) == 'N' || at(1) == 'G'))))
        offer(3, TOK_IOPREFIX);

    // Frame names, then the two component forms.
    if (p[0] == 'U' && at(1) == 'F' && at(2) == '#') offer(3, TOK_FRAME);
    // UF alone is a frame of two characters, while UF# was offered above with three and wins when
    // the '#' is there.
    if (at(1) == 'F' && (p[0] == 'R' || p[0] == 'B' || p[0] == 'T' || p[0] == 'U')) offer(2, TOK_FRAME);
    // Any capital may follow the U, but UF ties with the frame offer above and so stays a frame
    // name.
    if (p[0] == 'U' && isUpper(at(1))) offer(2, TOK_UCOMP);
    // strchr also finds the terminator of its string, so without the '\0' test a T at the end of
    // the text would match.
    if (p[0] == 'T' && at(1) != '\0' && std::strchr("XYZABC", at(1))) offer(2, TOK_TCOMP);

    // Variable names: optional G, a kind letter, any number of digits.
    {
        // GD012 gives five characters, and a lone B gives one because the digits are optional.
        size_t i = p[0] == 'G' ? 1 : 0;
        char k = at(i);
        if (k == 'A' || k == 'B' || k == 'D' || k == 'I') {
            i++;
            while (isDigit(at(i))) i++;
            offer(i, TOK_VARNAME);
        }
    }
    // Indirect positions: P$ or G$, optional G, I, three digits.
    if ((p[0] == 'P' || p[0] == 'G') && at(1) == '$') {
        // P$GI012 steps over the G to i = 3 and offers 7 characters; with fewer than three digits
        // nothing is offered.
        size_t i = 2;
        if (at(i) == 'G') i++;
        if (at(i) == 'I' && isDigit(at(i + 1)) && isDigit(at(i + 2)) && isDigit(at(i + 3)))
            offer(i + 4, TOK_INDIRECTPOS);
    }
    return best;
}

// Weighs two readings of a '#': text up to the last '#' on the same line, and a ## block closed by
// $$ that may span lines. The longer wins; with neither, the '#' is a token by itself.
size_t JobScanner::matchHash(int& kind, int& lines) const
{
    const char* p = m_p;
    size_t textLen = 0;
    {
        const char* lineEnd = static_cast<const char*>(std::memchr(p + 1, '\n', static_cast<size_t>(m_end - p - 1)));
        if (!lineEnd) lineEnd = m_end;
        // Searching back from the line end finds the last '#', so "#a# x #b" yields the seven
        // characters "#a# x #".
        const char* q = lineEnd;
        while (q > p + 1 && q[-1] != '#') q--;
        if (q > p + 1) textLen = static_cast<size_t>(q - p);
    }
    size_t commentLen = 0;
    int commentLines = 0;
    if (p + 1 < m_end && p[1] == '#') {
        const char* q = p + 2;
        // The body ends at the first '#' or '$', must not be empty and must be followed by $$.
        // "##$$" is thus no block, and its "##" is taken as text of length 2.
        while (q < m_end && *q != '#' && *q != '$') {
            if (*q == '\n') commentLines++;
            q++;
        }
        if (q > p + 2 && q + 1 < m_end && q[0] == '$' && q[1] == '$') commentLen = static_cast<size_t>(q + 2 - p);
    }
    lines = 0;
    if (textLen == 0 && commentLen == 0) {
        kind = TOK_HASH;
        return 1;
    }
    // "##ab$$" is a block, 6 against 2, but "##ab$$ #" is text, 8 against 6.
    if (textLen >= commentLen) {
        kind = TOK_TEXT;
        return textLen;
    }
    kind = TOK_COMMENT;
    lines = commentLines;
    return commentLen;
}

// The character after '[' decides which form is possible: a letter or '_', '$', a digit or '-'. At
// most one form can therefore match. On 0 next() skips the bracket.
size_t JobScanner::matchBracket(int& kind, int& lines) const
{
    const char* p = m_p;
    size_t left = static_cast<size_t>(m_end - p);
    auto at = [&](size_t i) -> char { return i < left ? p[i] : '\0'; };
    size_t best = 0;
    lines = 0;
    if (isLetter(at(1)) || at(1) == '_') {
        size_t i = 2;
        while (isNameChar(at(i))) i++;
        if (at(i) == ']') {
            best = i + 1;
            kind = TOK_BRACKETNAME;
        }
    }
    if (at(1) == '$') {
        const char* q = p + 2;
        int n = 0;
        // A wide name may hold line feeds; they are counted here because the caller adds them to
        // the line counter only once the token is taken.
        while (q < m_end && *q != '#' && *q != '$') {
            if (*q == '\n') n++;
            q++;
        }
        if (q > p + 2 && q + 1 < m_end && q[0] == '$' && q[1] == ']') {
            size_t len = static_cast<size_t>(q + 2 - p);
            if (len > best) {
                best = len;
                kind = TOK_WIDENAME;
                lines = n;
            }
        }
    }
    if (best < 7 && isDigit(at(1)) && at(2) == '.' && isDigit(at(3)) && at(4) == '.' && isDigit(at(5)) &&
        at(6) == ']') {
        best = 7;
        kind = TOK_VERSION;
    }
    if (best < 3 && at(1) == '-' && at(2) == ']') {
        best = 3;
        // "[-]" passes as a variable name, with all three characters as its text.
        kind = TOK_VARNAME;
    }
    return best;
}

// Each pass of the loop either returns or consumes at least one character, so it ends on any
// input.
JobTokenValue JobScanner::next()
{
    JobTokenValue tok;
    for (;;) {
        if (m_p >= m_end) {
            tok.kind = TOK_EOF;
            // Empty, but still pointing at the end of the text, so a position can be worked out
            // from it.
            tok.text = std::string_view(m_end, static_cast<size_t>(0));
            return tok;
        }
        const char* start = m_p;
        char c = *m_p;
        size_t left = static_cast<size_t>(m_end - m_p);
        auto at = [&](size_t i) -> char { return i < left ? m_p[i] : '\0'; };
        size_t len = 0;
        int kind = TOK_EOF;
        int lines = 0;

        switch (c) {
        case '\n':
            m_lineNo++;
            m_p++;
            continue;
        case ' ':
        case '\t': m_p++; continue;
        case '+':
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': {
            size_t i = (c == '+' || c == '-') ? 1 : 0;
            // A sign counts only when a digit follows directly: "3-1" gives 3 and -1, while in "3
            // - 1" the sign is dropped and 3 and 1 remain.
            if (!isDigit(at(i))) break;  // a lone sign is skipped
            size_t digitsFrom = i;
            while (isDigit(at(i))) i++;
            // Digits after the point are optional, so "5." is a real.
            if (at(i) == '.') {
                i++;
                while (isDigit(at(i))) i++;
                // from_chars takes no leading '+'.
                const char* from = m_p + (c == '+' ? 1 : 0);
                double v = 0.0;
                auto r = std::from_chars(from, m_p + i, v, std::chars_format::fixed);
                if (r.ec == std::errc::result_out_of_range) {
                    // Too large gives an infinity (refused by the parser), too small zero.
                    bool large = false;
                    // Only a nonzero digit before the point can make the value too large;
                    // otherwise it was too small.
                    for (size_t k = digitsFrom; k < i && m_p[k] != '.'; k++) large |= m_p[k] != '0';
                    v = large ? std::numeric_limits<double>::infinity() : 0.0;
                    if (c == '-') v = -v;
                }
                tok.dval = v;
                kind = TOK_REAL;
            } else {
                long long v = 0;
                for (size_t k = digitsFrom; k < i; k++) {
                    v = v * 10 + (m_p[k] - '0');
                    // Capping at each step keeps a long digit run from overflowing. The cap is one
                    // above INT_MAX so that -2147483648 stays exact, while +2147483648 is clamped
                    // to 2147483647.
                    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
                }
                if (c == '-') v = -v;
                tok.ival = static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
                kind = TOK_INTEGER;
            }
            len = i;
            break;
        }
        case '*': {
            // At most eight name characters join the label; a ninth starts the next token.
            size_t i = 1;
            while (i <= 8 && isNameChar(at(i))) i++;
            if (i > 1) {
                len = i;
                kind = TOK_LABEL;
            }
            break;
        }
        case '#': len = matchHash(kind, lines); break;
        case '[': len = matchBracket(kind, lines); break;
        case '/':
            if (at(1) == '/') {
                const char* lineEnd = static_cast<const char*>(std::memchr(m_p, '\n', left));
                // Stops on the line feed instead of behind it, so that the next pass counts the
                // line.
                m_p = lineEnd ? lineEnd : m_end;
                continue;
            }
            break;
        case '%':
            len = 1;
            kind = TOK_UNIT;
            // ival is the unit index that speedUnitText takes: 0 for cm/s, 1 for mm/s, 2 for %.
            tok.ival = 2;
            break;
        case 'c':
        case 'm':
            if (at(1) == 'm' && at(2) == '/' && at(3) == 's') {
                len = 4;
                kind = TOK_UNIT;
                tok.ival = c == 'c' ? 0 : 1;
            }
            break;
        default:
            // Tested before the keywords: P001 becomes the letter P and then the integer 1.
            if ((c == 'E' || c == 'G' || c == 'P' || c == 'R' || c == 'S') && isDigit(at(1))) {
                // Only the letter; the digits follow as an integer.
                len = 1;
                kind = TOK_POSLETTER;
                tok.cval = c;
            } else if (isUpper(c) || c == '=' || c == ',' || c == '(' || c == ')' || c == '!' || c == '>' || c == '<' ||
                       c == '{' || c == '}') {
                // Punctuation can match only through the keyword table, as the other patterns
                // begin with a capital.
                len = matchLetters(kind, tok);
            }
            break;
        }

        if (len == 0) {
            // Skipped, a point before digits would turn ".5" into 5 and a letter before a word
            // would turn XOR into OR: such a piece becomes a token that no rule takes.
            const char n = at(1);
            // The 'e' in "1e5" becomes malformed because a digit follows, whereas a word in small
            // letters such as "abc" is skipped letter by letter.
            const bool glued = (c == '.' && isDigit(n)) || (isLetter(c) && (isUpper(n) || isDigit(n)));
            if (!glued) {
                // Carriage returns end up here too, so CR LF line ends need no case of their own.
                m_p++;  // a character no pattern takes is skipped
                continue;
            }
            len = 1;
            kind = TOK_MALFORMED;
        }
        m_p += len;
        m_lineNo += lines;
        tok.kind = kind;
        tok.text = std::string_view(start, len);
        return tok;
    }
}
