#include "script/nil_compare.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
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
            kind = IsLuaKeyword(s.substr(begin, i - begin)) ? Kind::Keyword : Kind::Name;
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
    int function; // the innermost function holding it (0: the main chunk)
};

// A function's body in the source, by lines.
struct FunctionSpan {
    int firstLine;
    int lastLine;
    int depth;
};

class Emitter {
public:
    Emitter(std::string_view source, const std::vector<Edit>& edits)
        : m_source(source), m_edits(edits) {}

    void Emit(size_t begin, size_t end, std::string& out) {
        size_t at = begin;
        while (m_next < m_edits.size() && m_edits[m_next].begin < end) {
            const Edit edit = m_edits[m_next++];
            out.append(m_source.substr(at, edit.begin - at));
            out += edit.negate ? "(not " : "(";
            out += kIsNilPrefix;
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
    const std::vector<Edit>& m_edits;
    size_t m_next = 0;
};

// The rewrite of one chunk: its edits, in emission order, and its functions.
struct Analysis {
    size_t bodyStart = 0;
    std::vector<Edit> edits;
    std::vector<FunctionSpan> functions; // [0] is the main chunk
};

// The innermost function of every token: `function` opens a body that the matching `end`
// closes; `do`, `if` and `repeat` open blocks that `end` (or `until`) close.
std::vector<int> FunctionsOf(std::string_view s, const std::vector<Token>& t,
                             std::vector<FunctionSpan>& functions) {
    auto lineOf = [&s](size_t at) {
        return 1 + static_cast<int>(
                       std::count(s.begin(), s.begin() + static_cast<ptrdiff_t>(at), '\n'));
    };
    functions.push_back({1, lineOf(s.size()), 0});
    std::vector<int> blocks; // function index, or -1 for other blocks
    std::vector<int> open{0};
    std::vector<int> of(t.size(), 0);
    for (size_t i = 0; i < t.size(); ++i) {
        of[i] = open.back();
        if (t[i].kind != Kind::Keyword) {
            continue;
        }
        if (t[i].text == "function") {
            functions.push_back(
                {lineOf(t[i].begin), lineOf(t[i].begin), static_cast<int>(open.size())});
            open.push_back(static_cast<int>(functions.size()) - 1);
            blocks.push_back(open.back());
        } else if (t[i].text == "do" || t[i].text == "if" || t[i].text == "repeat") {
            blocks.push_back(-1);
        } else if ((t[i].text == "end" || t[i].text == "until") && !blocks.empty()) {
            if (blocks.back() >= 0 && open.size() > 1) {
                functions[static_cast<size_t>(open.back())].lastLine = lineOf(t[i].end);
                open.pop_back();
            }
            blocks.pop_back();
        }
    }
    return of;
}

Analysis Analyze(std::string_view source) {
    Analysis a;
    if (!source.empty() && source[0] == '\x1b') {
        return a; // bytecode
    }
    std::vector<Token> t;
    a.bodyStart = CodeStart(source);
    if (!Lex(source, a.bodyStart, t)) {
        return a;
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
            edits.push_back(
                {t[first].begin, t[i + 1].end, t[first].begin, t[i - 1].end, negate, i});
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
            edits.push_back({t[i - 1].begin, t[last].end, t[i + 1].begin, t[last].end, negate, i});
        }
    }
    if (edits.empty()) {
        return a;
    }
    // The operator's token tells the function (an operand never holds a function body).
    std::vector<int> functionOf = FunctionsOf(source, t, a.functions);
    for (Edit& e : edits) {
        e.function = functionOf[static_cast<size_t>(e.function)];
    }
    // Inner comparisons come first in source order; drop any edit that overlaps another only
    // partly (no valid Lua makes one, but a rewrite must never break a chunk).
    std::sort(edits.begin(), edits.end(),
              [](const Edit& x, const Edit& y) { return x.begin < y.begin; });
    for (const Edit& e : edits) {
        bool fits = true;
        for (const Edit& k : a.edits) {
            bool disjoint = e.begin >= k.end || e.end <= k.begin;
            bool inside = e.begin >= k.operandBegin && e.end <= k.operandEnd;
            bool around = k.begin >= e.operandBegin && k.end <= e.operandEnd;
            fits = fits && (disjoint || inside || around);
        }
        if (fits) {
            a.edits.push_back(e);
        }
    }
    // Outer edits must come before the edits nested in them.
    std::sort(a.edits.begin(), a.edits.end(), [](const Edit& x, const Edit& y) {
        return x.begin != y.begin ? x.begin < y.begin : x.end > y.end;
    });
    return a;
}

std::string Emit(std::string_view source, const Analysis& a, const std::vector<Edit>& edits) {
    std::string out;
    out.reserve(source.size() + edits.size() * 32);
    out.append(source.substr(0, a.bodyStart));
    Emitter emitter(source, edits);
    emitter.Emit(a.bodyStart, source.size(), out);
    return out;
}

// The line of a compiler message ("name:12: ..."), or 0.
int MessageLine(std::string_view message) {
    for (size_t colon = message.find(':'); colon != std::string_view::npos;
         colon = message.find(':', colon + 1)) {
        size_t end = colon + 1;
        while (end < message.size() && std::isdigit(static_cast<unsigned char>(message[end]))) {
            ++end;
        }
        if (end > colon + 1 && end < message.size() && message[end] == ':') {
            return std::atoi(std::string(message.substr(colon + 1, end - colon - 1)).c_str());
        }
    }
    return 0;
}

} // namespace

std::string RewriteNilComparisons(std::string_view source) {
    Analysis a = Analyze(source);
    if (a.edits.empty()) {
        return std::string(source);
    }
    return Emit(source, a, a.edits);
}

int LoadRewritten(lua_State* L, std::string_view source, const char* chunkName) {
    Analysis a = Analyze(source);
    if (!a.edits.empty()) {
        std::vector<Edit> edits = a.edits;
        bool checkedSource = false;
        // Each round gives one function back its own text: at most one round per function.
        while (true) {
            int status = 0;
            {
                std::string text = Emit(source, a, edits);
                status = luaL_loadbuffer(L, text.data(), text.size(), chunkName);
            }
            if (status == 0) {
                return 0;
            }
            int line = MessageLine(lua_isstring(L, -1) ? lua_tostring(L, -1) : "");
            lua_pop(L, 1);
            if (!checkedSource) {
                // An error of the author's own text is reported as that text gives it.
                if (luaL_loadbuffer(L, source.data(), source.size(), chunkName) != 0) {
                    return LUA_ERRSYNTAX;
                }
                lua_pop(L, 1);
                checkedSource = true;
            }
            // The rewrite was too much for one function (its calls need registers): that
            // function keeps its comparisons as written, the others keep the rewrite.
            int drop = -1;
            for (const Edit& e : edits) {
                const FunctionSpan& f = a.functions[static_cast<size_t>(e.function)];
                bool holds = line >= f.firstLine && line <= f.lastLine;
                if (holds && (drop < 0 || f.depth > a.functions[static_cast<size_t>(drop)].depth)) {
                    drop = e.function;
                }
            }
            if (drop < 0) {
                break;
            }
            std::erase_if(edits, [drop](const Edit& e) { return e.function == drop; });
            if (edits.empty()) {
                break;
            }
        }
    }
    return luaL_loadbuffer(L, source.data(), source.size(), chunkName);
}

} // namespace script
