/*
 * Pulls the leases out of the text of a dhclient lease file. LeaseLexer cuts the text into tokens
 * on demand, and ParseDhclientLeases gathers them until an opening brace shows what kind of block
 * begins. ReadBlock then passes each finished statement of that block to a sink, through which
 * ApplyStatement fills in the lease. Leases come back in file order, expired ones included, since
 * nothing here looks at the clock. Text that breaks off inside a block ends the parse but keeps
 * the leases completed before it.
 */
#include "platform/linux/detect/dhclient_lease.h"

#include <cstdio>
#include <ctime>
#include <functional>

#include "platform/linux/hex_digit.h"

namespace signpost {
namespace {

// Quoted texts and bare words stay apart so that a quoted "lease" is never taken for the keyword.
enum class TokenKind { kWord, kText, kSemicolon, kOpen, kClose, kEnd };

struct Token {
  TokenKind kind;
  std::string text;
};

using Statement = std::vector<Token>;

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Splits lease file text into words, quoted texts and the punctuation ; { }.
class LeaseLexer {
 public:
  // Holds a view only, so the text must outlive the lexer.
  explicit LeaseLexer(std::string_view text) : text_(text) {}

  Token Next() {
    SkipSpaceAndComments();
    if (pos_ >= text_.size()) return {TokenKind::kEnd, {}};
    switch (text_[pos_]) {
      case ';':
        ++pos_;
        return {TokenKind::kSemicolon, {}};
      case '{':
        ++pos_;
        return {TokenKind::kOpen, {}};
      case '}':
        ++pos_;
        return {TokenKind::kClose, {}};
      case '"':
        return ReadText();
      default:
        return ReadWord();
    }
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }

  void SkipSpaceAndComments() {
    while (!AtEnd()) {
      char c = text_[pos_];
      if (c == '#') {
        while (!AtEnd() && text_[pos_] != '\n') ++pos_;
      } else if (IsSpace(c)) {
        ++pos_;
      } else {
        return;
      }
    }
  }

  // Next comes here only on a character that none of the break tests match, so a word is never
  // empty and the lexer always moves forward.
  Token ReadWord() {
    size_t start = pos_;
    while (!AtEnd()) {
      char c = text_[pos_];
      if (c == ';' || c == '{' || c == '}' || c == '"' || c == '#' || IsSpace(c)) break;
      ++pos_;
    }
    return {TokenKind::kWord, std::string(text_.substr(start, pos_ - start))};
  }

  // A quoted text; an unterminated one ends the input.
  Token ReadText() {
    std::string out;
    ++pos_;
    while (!AtEnd()) {
      char c = text_[pos_++];
      if (c == '"') return {TokenKind::kText, out};
      if (c == '\\' && !AtEnd()) c = ReadEscape();
      out.push_back(c);
    }
    return {TokenKind::kEnd, {}};
  }

  // The character after a backslash: up to three octal digits, x and up to two hex digits,
  // the letters of the C escapes, or the character itself.
  char ReadEscape() {
    char c = text_[pos_++];
    if (IsOctal(c)) {
      int value = c - '0';
      // Two more digits at most, so \1012 is the byte 65 followed by a plain 2. Three digits can
      // reach 511, hence the mask below.
      for (int i = 0; i < 2 && !AtEnd() && IsOctal(text_[pos_]); ++i) {
        value = value * 8 + (text_[pos_++] - '0');
      }
      return static_cast<char>(value & 0xFF);
    }
    // Without a hex digit after it, x falls through to the switch and stands for itself.
    if (c == 'x' && !AtEnd() && HexDigitValue(text_[pos_]) >= 0) {
      int value = HexDigitValue(text_[pos_++]);
      if (!AtEnd() && HexDigitValue(text_[pos_]) >= 0) {
        value = value * 16 + HexDigitValue(text_[pos_++]);
      }
      return static_cast<char>(value);
    }
    switch (c) {
      case 'n':
        return '\n';
      case 't':
        return '\t';
      case 'r':
        return '\r';
      case 'b':
        return '\b';
      default:
        return c;
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
};

using StatementSink = std::function<void(const Statement&)>;

void IgnoreStatement(const Statement&) {}

// dhclient nests blocks two deep (lease6, ia-na, iaaddr); deeper text is not a lease file.
constexpr int kMaxNesting = 8;

// Reads the statements of a block up to its closing brace, skipping nested blocks. False
// when the text ends first or nests too deep.
bool ReadBlock(LeaseLexer* lexer, const StatementSink& sink, int depth = 1) {
  // The limit also bounds the recursion, so a long run of opening braces cannot exhaust the stack.
  if (depth > kMaxNesting) return false;
  Statement statement;
  for (;;) {
    Token token = lexer->Next();
    switch (token.kind) {
      case TokenKind::kEnd:
        return false;
      case TokenKind::kClose:
        // Words still waiting for their semicolon are dropped with the block and never reach the
        // sink.
        return true;
      case TokenKind::kSemicolon:
        // Two semicolons in a row pass on an empty statement, so a sink must check the size before
        // it indexes.
        sink(statement);
        statement.clear();
        break;
      case TokenKind::kOpen:
        // The nested block's statements are thrown away so that its options are not mistaken for
        // those of the enclosing lease. The words gathered before the brace were its header and go
        // too.
        if (!ReadBlock(lexer, IgnoreStatement, depth + 1)) return false;
        statement.clear();
        break;
      default:
        statement.push_back(std::move(token));
    }
  }
}

bool IsWord(const Token& token, std::string_view word) {
  return token.kind == TokenKind::kWord && token.text == word;
}

// The option may appear under a name or under its number, 252; all three spellings count as the
// same one.
bool IsWpadOptionName(const Token& token) {
  return IsWord(token, "wpad") || IsWord(token, "option-252") || IsWord(token, "unknown-252");
}

// Colon-separated hex bytes of one or two digits, as dhclient writes data that is not
// printable text: 68:74:74:70.
bool DecodeHexBytes(std::string_view word, std::string* bytes) {
  bytes->clear();
  for (;;) {
    size_t colon = word.find(':');
    std::string_view part = word.substr(0, colon);
    // An empty part means a leading, doubled or trailing colon: "68:" decodes 0x68, then fails on
    // the empty rest. The bytes decoded so far stay in *bytes.
    if (part.empty() || part.size() > 2) return false;
    int value = 0;
    for (char c : part) {
      if (HexDigitValue(c) < 0) return false;
      value = value * 16 + HexDigitValue(c);
    }
    bytes->push_back(static_cast<char>(value));
    if (colon == std::string_view::npos) return true;
    word.remove_prefix(colon + 1);
  }
}

bool DecodeOptionValue(const Token& value, std::string* bytes) {
  if (value.kind == TokenKind::kText) {
    *bytes = value.text;
    return true;
  }
  return value.kind == TokenKind::kWord && DecodeHexBytes(value.text, bytes);
}

bool ReadDate(const std::string& word, std::tm* tm) {
  // tail catches anything after the day: "2023/01/11x" fills four fields instead of three and is
  // refused.
  char tail = 0;
  if (std::sscanf(word.c_str(), "%d/%d/%d%c", &tm->tm_year, &tm->tm_mon, &tm->tm_mday, &tail) !=
      3) {
    return false;
  }
  // std::tm counts years from 1900 and months from 0, so 2023/01/11 becomes 123, 0 and 11.
  tm->tm_year -= 1900;
  tm->tm_mon -= 1;
  return true;
}

bool ReadTime(const std::string& word, std::tm* tm) {
  char tail = 0;
  return std::sscanf(word.c_str(), "%d:%d:%d%c", &tm->tm_hour, &tm->tm_min, &tm->tm_sec, &tail) ==
         3;
}

// "expire never;", "expire epoch 1673431200;" or "expire 3 2023/01/11 10:00:00;" (UTC).
int64_t ParseExpiry(const Statement& s) {
  long long epoch = 0;
  char tail = 0;
  if (s.size() == 3 && IsWord(s[1], "epoch") &&
      std::sscanf(s[2].text.c_str(), "%lld%c", &epoch, &tail) == 1) {
    return epoch;
  }
  std::tm tm{};
  // s[1] is the weekday, which the date already implies, so it is not checked. timegm reads the
  // fields as UTC whatever the local time zone: 2023/01/11 10:00:00 gives 1673431200.
  if (s.size() == 4 && ReadDate(s[2].text, &tm) && ReadTime(s[3].text, &tm)) {
    return static_cast<int64_t>(timegm(&tm));
  }
  return kNoExpiry;  // "never", or nothing this reader knows
}

void ApplyStatement(const Statement& s, DhclientLease* lease) {
  if (s.size() == 2 && IsWord(s[0], "interface") && s[1].kind == TokenKind::kText) {
    lease->interface = s[1].text;
  } else if (s.size() == 3 && IsWord(s[0], "option") && IsWpadOptionName(s[1])) {
    // A later option line replaces an earlier one, even when its value does not decode. wpad may
    // then hold leftover bytes, so it means something only while has_wpad is true.
    lease->has_wpad = DecodeOptionValue(s[2], &lease->wpad);
  } else if (!s.empty() && IsWord(s[0], "expire")) {
    lease->expire = ParseExpiry(s);
  }
}

}  // namespace

std::vector<DhclientLease> ParseDhclientLeases(std::string_view text) {
  std::vector<DhclientLease> leases;
  LeaseLexer lexer(text);
  Statement statement;
  for (;;) {
    Token token = lexer.Next();
    if (token.kind == TokenKind::kEnd) return leases;
    if (token.kind == TokenKind::kOpen) {
      // Other blocks, such as lease6, are still read to their closing brace to keep the lexer in
      // step, but their statements are ignored.
      bool is_lease = statement.size() == 1 && IsWord(statement[0], "lease");
      DhclientLease lease;
      bool complete = ReadBlock(&lexer, [&](const Statement& s) {
        if (is_lease) ApplyStatement(s, &lease);
      });
      // A lease cut short, perhaps because the file was still being written, is dropped whole.
      if (!complete) return leases;
      if (is_lease) leases.push_back(std::move(lease));
      statement.clear();
    } else if (token.kind == TokenKind::kSemicolon || token.kind == TokenKind::kClose) {
      // Top-level statements outside a block carry no lease data, and a stray closing brace is
      // passed over in the same way.
      statement.clear();
    } else {
      statement.push_back(std::move(token));
    }
  }
}

}  // namespace signpost
