#include "script/nil_compare.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace script {

namespace {

enum class Kind { Name, Keyword, Number, String, Op };

struct Token {
    Kind kind;
    size_t begin;
    size_t end;
    std::string_view text;
};

bool IsKeyword(std::string_view word) {
    static constexpr std::string_view kKeywords[] = {
        "and",      "break",  "do",   "else", "elseif", "end",  "false", "for",
        "function", "goto",   "if",   "in",   "local",  "nil",  "not",   "or",
        "repeat",   "return", "then", "true", "until",  "while"};
    return std::find(std::begin(kKeywords), std::end(kKeywords), word) != std::end(kKeywords);
}

// LuaJIT takes every byte from 0x80 on as part of a name (UTF-8 names such as `变量`).
bool IsNameStart(char c) {
    auto u = static_cast<unsigned char>(c);
    return std::isalpha(u) || c == '_' || u >= 0x80;
}
bool IsNameChar(char c) {
    auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || u >= 0x80;
}

// The level of a long bracket starting at s[i] ("[[" is 0, "[==[" is 2), or -1.
int LongBracketLevel(std::string_view s, size_t i) {
    if (i >= s.size() || s[i] != '[') {
        return -1;
    }
    size_t j = i + 1;
    while (j < s.size() && s[j] == '=') {
        ++j;
    }
    return j < s.size() && s[j] == '[' ? static_cast<int>(j - i - 1) : -1;
}

// The end of a long bracket body opened at s[i] with the given level; npos when unterminated.
size_t LongBracketEnd(std::string_view s, size_t i, int level) {
    std::string close(static_cast<size_t>(level) + 2, '=');
    close.front() = ']';
    close.back() = ']';
    size_t at = s.find(close, i + static_cast<size_t>(level) + 2);
    return at == std::string_view::npos ? at : at + close.size();
}

// Where the code starts: the loader skips a UTF-8 byte order mark and then a "#" first line.
size_t CodeStart(std::string_view s) {
    size_t i = s.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    if (i < s.size() && s[i] == '#') {
        size_t newline = s.find('\n', i);
        return newline == std::string_view::npos ? s.size() : newline + 1;
    }
    return i;
}

// Tokens of Lua source from start on, without comments; false on anything it cannot read (the
// compiler will report it).
bool Lex(std::string_view s, size_t start, std::vector<Token>& out) {
    size_t i = start;
    while (i < s.size()) {
        char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        size_t begin = i;
        if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            int level = LongBracketLevel(s, i + 2);
            if (level >= 0) {
                i = LongBracketEnd(s, i + 2, level);
                if (i == std::string_view::npos) {
                    return false;
                }
            } else {
                i = s.find('\n', i);
                if (i == std::string_view::npos) {
                    i = s.size();
                }
            }
            continue;
        }
        Kind kind = Kind::Op;
        if (IsNameStart(c)) {
            while (i < s.size() && IsNameChar(s[i])) {
                ++i;
            }
            kind = IsKeyword(s.substr(begin, i - begin)) ? Kind::Keyword : Kind::Name;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < s.size() &&
                    std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            kind = Kind::Number;
            while (i < s.size()) {
                char d = s[i];
                bool exponentSign =
                    (d == '+' || d == '-') && i > begin &&
                    (s[i - 1] == 'e' || s[i - 1] == 'E' || s[i - 1] == 'p' || s[i - 1] == 'P') &&
                    !(s[begin] == '0' && i > begin + 1 &&
                      (s[begin + 1] == 'x' || s[begin + 1] == 'X') &&
                      (s[i - 1] == 'e' || s[i - 1] == 'E'));
                if (IsNameChar(d) || d == '.' || exponentSign) {
                    ++i;
                } else {
                    break;
                }
            }
        } else if (c == '"' || c == '\'') {
            kind = Kind::String;
            ++i;
            while (i < s.size() && s[i] != c) {
                if (s[i] == '\\' && i + 1 < s.size()) {
                    ++i;
                    if (s[i] == 'z') { // skips the white space after it, newlines too
                        while (i + 1 < s.size() &&
                               std::isspace(static_cast<unsigned char>(s[i + 1]))) {
                            ++i;
                        }
                    } else if ((s[i] == '\r' || s[i] == '\n') && i + 1 < s.size() &&
                               (s[i + 1] == '\r' || s[i + 1] == '\n') && s[i + 1] != s[i]) {
                        ++i; // an escaped "\r\n" is one newline
                    }
                } else if (s[i] == '\n' || s[i] == '\r') {
                    return false;
                }
                ++i;
            }
            if (i >= s.size()) {
                return false;
            }
            ++i;
        } else if (int level = LongBracketLevel(s, i); level >= 0) {
            kind = Kind::String;
            i = LongBracketEnd(s, i, level);
            if (i == std::string_view::npos) {
                return false;
            }
        } else {
            static constexpr std::string_view kLong[] = {"...", "..", "==", "~=", "<=", ">=", "::"};
            size_t length = 1;
            for (std::string_view op : kLong) {
                if (s.substr(i, op.size()) == op) {
                    length = op.size();
                    break;
                }
            }
            i += length;
        }
        out.push_back({kind, begin, i, s.substr(begin, i - begin)});
    }
    return true;
}

bool Is(const Token& t, std::string_view text) {
    return (t.kind == Kind::Op || t.kind == Kind::Keyword) && t.text == text;
}

bool IsComparison(const Token& t) {
    return t.kind == Kind::Op && (t.text == "==" || t.text == "~=" || t.text == "<" ||
                                  t.text == ">" || t.text == "<=" || t.text == ">=");
}

// Operators that bind tighter than a comparison, so `nil` next to one is not a whole operand.
bool BindsTighter(const Token& t) {
    return t.kind == Kind::Op &&
           (t.text == ".." || t.text == "+" || t.text == "-" || t.text == "*" || t.text == "/" ||
            t.text == "%" || t.text == "^" || t.text == "." || t.text == ":" || t.text == "[" ||
            t.text == "(" || t.text == "{");
}

bool IsOpen(const Token& t) {
    return Is(t, "(") || Is(t, "[") || Is(t, "{");
}
bool IsClose(const Token& t) {
    return Is(t, ")") || Is(t, "]") || Is(t, "}");
}

// Where an operand cannot continue (going either way).
bool Delimits(const Token& t) {
    if (t.kind == Kind::Keyword) {
        return !(t.text == "nil" || t.text == "true" || t.text == "false" || t.text == "not");
    }
    return Is(t, "=") || Is(t, ",") || Is(t, ";") || Is(t, "::");
}

bool EndsOperand(const Token& t) {
    return t.kind == Kind::Name || t.kind == Kind::Number || t.kind == Kind::String || IsClose(t) ||
           Is(t, "nil") || Is(t, "true") || Is(t, "false") || Is(t, "...");
}

bool StartsOperand(const Token& t) {
    return t.kind == Kind::Name || t.kind == Kind::Number || t.kind == Kind::String ||
           Is(t, "nil") || Is(t, "true") || Is(t, "false") || Is(t, "...") || Is(t, "not") ||
           Is(t, "-") || Is(t, "#") || Is(t, "(") || Is(t, "{");
}

// First token of the operand that ends at token last; -1 when it cannot be delimited safely.
// Broken code (`x .. == nil`) is left for the compiler to report where it is.
int OperandStart(const std::vector<Token>& t, int last) {
    if (!EndsOperand(t[last])) {
        return -1;
    }
    int depth = 0;
    int j = last;
    for (; j >= 0; --j) {
        if (IsClose(t[j])) {
            ++depth;
        } else if (IsOpen(t[j])) {
            if (depth == 0) {
                break;
            }
            --depth;
        } else if (depth == 0) {
            if (IsComparison(t[j])) {
                return -1; // a chained comparison: leave it alone
            }
            if (Is(t[j], "function")) {
                return -1;
            }
            if (Delimits(t[j])) {
                break;
            }
        }
    }
    return depth == 0 && j < last ? j + 1 : -1;
}

// Last token of the operand that starts at token first; -1 when it cannot be delimited safely.
int OperandEnd(const std::vector<Token>& t, int first) {
    if (!StartsOperand(t[first])) {
        return -1;
    }
    int depth = 0;
    int j = first;
    int size = static_cast<int>(t.size());
    for (; j < size; ++j) {
        if (depth == 0 && j > first && EndsOperand(t[j - 1]) &&
            (t[j].kind == Kind::Name || t[j].kind == Kind::Number || Is(t[j], "nil") ||
             Is(t[j], "true") || Is(t[j], "false") || Is(t[j], "not") || Is(t[j], "#") ||
             Is(t[j], "..."))) {
            break; // a new statement begins
        }
        if (IsOpen(t[j])) {
            ++depth;
        } else if (IsClose(t[j])) {
            if (depth == 0) {
                break;
            }
            --depth;
        } else if (depth == 0) {
            if (Is(t[j], "function")) {
                return -1;
            }
            if (IsComparison(t[j]) || Delimits(t[j])) {
                break;
            }
        }
    }
    return depth == 0 && j > first ? j - 1 : -1;
}

struct Edit {
    size_t begin; // replaced range in the source
    size_t end;
    size_t operandBegin; // the operand kept inside the call
    size_t operandEnd;
    bool negate;
};

class Emitter {
public:
    Emitter(std::string_view source, std::vector<Edit> edits)
        : m_source(source), m_edits(std::move(edits)) {}

    void Emit(size_t begin, size_t end, std::string& out) {
        size_t at = begin;
        while (m_next < m_edits.size() && m_edits[m_next].begin < end) {
            const Edit edit = m_edits[m_next++];
            out.append(m_source.substr(at, edit.begin - at));
            out += edit.negate ? "(not " : "(";
            out += kIsNilName;
            out += "(";
            // Newlines of the removed text stay where they were, so later lines keep their number.
            out.append(Newlines(edit.begin, edit.operandBegin));
            Emit(edit.operandBegin, edit.operandEnd, out);
            out += "))";
            out.append(Newlines(edit.operandEnd, edit.end));
            at = edit.end;
        }
        out.append(m_source.substr(at, end - at));
    }

private:
    std::string Newlines(size_t begin, size_t end) const {
        return std::string(static_cast<size_t>(std::count(
                               m_source.begin() + static_cast<std::ptrdiff_t>(begin),
                               m_source.begin() + static_cast<std::ptrdiff_t>(end), '\n')),
                           '\n');
    }

    std::string_view m_source;
    std::vector<Edit> m_edits;
    size_t m_next = 0;
};

} // namespace

std::string RewriteNilComparisons(std::string_view source) {
    if (!source.empty() && source[0] == '\x1b') {
        return std::string(source); // bytecode
    }
    std::vector<Token> t;
    size_t bodyStart = CodeStart(source);
    if (!Lex(source, bodyStart, t)) {
        return std::string(source);
    }
    std::vector<Edit> edits;
    int size = static_cast<int>(t.size());
    for (int i = 1; i + 1 < size; ++i) {
        if (!(Is(t[i], "==") || Is(t[i], "~="))) {
            continue;
        }
        bool negate = t[i].text == "~=";
        if (Is(t[i + 1], "nil") && !(i + 2 < size && BindsTighter(t[i + 2]))) {
            int first = OperandStart(t, i - 1);
            if (first < 0 || (first == i - 1 && Is(t[i - 1], "nil"))) {
                continue;
            }
            edits.push_back({t[first].begin, t[i + 1].end, t[first].begin, t[i - 1].end, negate});
        } else if (Is(t[i - 1], "nil")) {
            // nil must be the whole left operand: `x .. nil == y` or `not nil == y` is not.
            bool whole = i < 2 || Delimits(t[i - 2]) || IsOpen(t[i - 2]);
            if (!whole) {
                continue;
            }
            int last = OperandEnd(t, i + 1);
            if (last < 0) {
                continue;
            }
            edits.push_back({t[i - 1].begin, t[last].end, t[i + 1].begin, t[last].end, negate});
        }
    }
    if (edits.empty()) {
        return std::string(source);
    }
    // Inner comparisons come first in source order; drop any edit that overlaps another only
    // partly (no valid Lua makes one, but a rewrite must never break a chunk).
    std::sort(edits.begin(), edits.end(),
              [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::vector<Edit> kept;
    std::vector<const Edit*> open;
    for (const Edit& e : edits) {
        bool fits = true;
        for (const Edit& k : kept) {
            bool disjoint = e.begin >= k.end || e.end <= k.begin;
            bool inside = e.begin >= k.operandBegin && e.end <= k.operandEnd;
            bool around = k.begin >= e.operandBegin && k.end <= e.operandEnd;
            fits = fits && (disjoint || inside || around);
        }
        if (fits) {
            kept.push_back(e);
        }
    }
    // Outer edits must come before the edits nested in them.
    std::sort(kept.begin(), kept.end(), [](const Edit& a, const Edit& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
    });
    std::string out;
    out.reserve(source.size() + kept.size() * 24 + 64);
    // One local for the whole chunk, where its code starts so that no line moves. A chunk run
    // with an environment of its own (setfenv, load's env) may not see the global: it then
    // tests for nil alone, as it would have without the rewrite.
    out.append(source.substr(0, bodyStart));
    out += "local ";
    out += kIsNilName;
    out += " = ";
    out += kIsNilName;
    out += " or function(v) return v == nil end; ";
    Emitter emitter(source, std::move(kept));
    emitter.Emit(bodyStart, source.size(), out);
    return out;
}

int LoadRewritten(lua_State* L, std::string_view source, const char* chunkName) {
    int status = 0;
    {
        std::string rewritten = RewriteNilComparisons(source);
        status = luaL_loadbuffer(L, rewritten.data(), rewritten.size(), chunkName);
        if (status == 0 || rewritten == source) {
            return status;
        }
    }
    lua_pop(L, 1);
    return luaL_loadbuffer(L, source.data(), source.size(), chunkName);
}

} // namespace script
