/*
 * Converts between the text form of a component description and a ComponentNode tree.
 * ParseTextForm checks the encoding, then Parser pulls tokens from Lexer one at a time and decides
 * by the current token alone, building objects, properties and values by recursive descent. Lexer
 * turns numbers, strings and binary data into finished values, and file references are loaded
 * while parsing. Faults in the text are thrown as TextFormError with a line and column. Printer
 * goes the other way, appending to one string, and throws std::invalid_argument for a value the
 * text cannot express.
 */
#include "toolkit/textform.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "toolkit/numbers.h"
#include "toolkit/utf.h"

// Printing keeps the stream where the text form can say it: every type the
// parser makes prints back to the same type and bytes. The others come back
// as the nearest type the text has: kSingle, kCurrency and kDate print as
// reals (parsed as kExtended), kUtf8String, kWString and kUString as strings
// (kString), a kQWord that fits in 63 bits as a plain integer (kInt64).
// kExtended prints the shortest decimal of its value as a double, which parses
// back to the same 10 bytes whenever a double holds the value (always so for
// values the parser made); extra precision is rounded off, and a value no
// double holds (infinity, NaN, out of range) cannot be printed. Flag bits
// other than the three named ones are not printed; `inherited` wins over
// `inline` when both are set.

namespace tk {

TextFormError::TextFormError(const std::string& message, int line, int column)
    : std::runtime_error("line " + std::to_string(line) + ", column " + std::to_string(column) +
                         ": " + message),
      message_(message),
      line_(line),
      column_(column) {}

namespace {

constexpr int kExtendedBias = 16383;
// The binary form's limits: names and identifiers are short strings, other lengths 32-bit.
constexpr std::size_t kMaxShortString = 255;
// The largest value of a 32-bit length field; strings and binary data are held to it here, so the
// fault is reported at its place in the text.
constexpr std::uint64_t kMaxLength = std::numeric_limits<std::uint32_t>::max();
const std::string kTooDeep = "nesting deeper than " + std::to_string(kMaxNesting);
// The class name as a short string, ahead of a PNG picture's data.
constexpr std::string_view kPngHeader = "\x17TPortableNetworkGraphic";
// The leading byte is the length of the name, 0x17 = 23. Changing one without the other stops the
// build.
static_assert(kPngHeader[0] == kPngHeader.size() - 1);

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// ASCII letters only, whatever the locale; other letters can appear in strings but not in names.
bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }

int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // Sizes are compared first, since std::equal reads as many characters of b as a has. Only A to Z
  // are folded.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

void AppendLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The 80-bit x87 format: 64-bit mantissa with an explicit integer bit, then a
// 15-bit exponent and the sign.
std::vector<std::uint8_t> EncodeExtended(double value) {
  std::uint64_t mantissa = 0;
  int exponent = 0;
  if (value != 0) {
    int binary_exponent = 0;
    double fraction = std::frexp(std::fabs(value), &binary_exponent);  // in [0.5, 1)
    mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    exponent = binary_exponent - 1 + kExtendedBias;
  }
  std::vector<std::uint8_t> raw;
  AppendLittleEndian(raw, mantissa, 8);
  AppendLittleEndian(raw, static_cast<std::uint64_t>(exponent) | (std::signbit(value) ? 0x8000 : 0),
                     2);
  return raw;
}

class Lexer {
 public:
  struct Token {
    enum Kind { kEnd, kName, kString, kInteger, kReal, kBinary, kSymbol } kind = kEnd;
    std::string text;  // a name, a decoded string or a symbol
    Value value;       // kInteger, kReal, kBinary
    int line = 1;
    int column = 1;
  };

  explicit Lexer(std::string_view text) : text_(text) {}

  // The position is taken after the space is skipped, so it is the token's first character. At the
  // end this returns kEnd, however often it is called.
  Token Next() {
    SkipSpace();
    Token token;
    token.line = line_;
    token.column = column_;
    if (AtEnd()) return token;
    char c = Peek();
    if (IsNameStart(c)) {
      LexName(token);
    } else if (IsDigit(c) || c == '$' || (c == '-' && (IsDigit(Peek(1)) || Peek(1) == '$'))) {
      LexNumber(token);
    } else if (c == '\'' || c == '#') {
      LexString(token);
    } else if (c == '{') {
      LexBinary(token);
    } else if (std::string_view("=:[](),<>+").find(c) != std::string_view::npos) {
      token.kind = Token::kSymbol;
      token.text = c;
      Advance();
    } else {
      // Bytes outside printable ASCII are left out of the message, since one byte of a longer
      // UTF-8 sequence would not be valid text.
      Fail(c > ' ' && c < 127 ? std::string("unexpected character '") + c + "'"
                              : "unexpected character");
    }
    return token;
  }

 private:
  bool AtEnd() const { return pos_ == text_.size(); }
  // Gives '\0' past the end, so looking ahead needs no bounds check. Loops still test AtEnd,
  // because the text may contain a real zero byte.
  char Peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }

  // Columns count characters: UTF-8 continuation bytes do not move them.
  void Advance() {
    if (text_[pos_] == '\n') {
      ++line_;
      column_ = 1;
    } else if ((static_cast<unsigned char>(text_[pos_]) & 0xC0) != 0x80) {
      ++column_;
    }
    ++pos_;
  }

  [[noreturn]] void Fail(const std::string& message) const {
    throw TextFormError(message, line_, column_);
  }

  void SkipSpace() {
    while (!AtEnd()) {
      char c = Peek();
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        // The line feed after a // comment is left for the next round, so that Advance counts the
        // line.
        Advance();
      } else if (c == '/' && Peek(1) == '/') {
        while (!AtEnd() && Peek() != '\n') Advance();
      } else {
        break;
      }
    }
  }

  // The view points into the source text, not into a copy.
  std::string_view TakeWhile(bool (*accept)(char)) {
    std::size_t start = pos_;
    while (!AtEnd() && accept(Peek())) Advance();
    return text_.substr(start, pos_ - start);
  }

  // A name, possibly dotted: Font.Height
  void LexName(Token& token) {
    std::size_t start = pos_;
    TakeWhile(IsNameChar);
    // A dot belongs to the name only when a name follows it: "Font.Height" is one token, while the
    // dot of "Font." is left over and rejected as an unexpected character.
    while (Peek() == '.' && IsNameStart(Peek(1))) {
      Advance();
      TakeWhile(IsNameChar);
    }
    token.kind = Token::kName;
    token.text = text_.substr(start, pos_ - start);
  }

  void LexNumber(Token& token) {
    std::size_t start = pos_;
    bool negative = Peek() == '-';
    if (negative) Advance();
    if (Peek() == '$') {
      Advance();
      std::string_view digits = TakeWhile([](char c) { return HexDigit(c) >= 0; });
      std::uint64_t bits = 0;
      if (digits.empty()) throw TextFormError("bad hex number", token.line, token.column);
      // Digits are read as unsigned, so $FFFFFFFFFFFFFFFF is accepted and becomes -1. A hex number
      // is a kInt64 in every case, unlike a decimal one. More than 64 bits is out of range.
      if (std::from_chars(digits.data(), digits.data() + digits.size(), bits, 16).ec !=
          std::errc()) {
        throw TextFormError("integer out of range", token.line, token.column);
      }
      token.kind = Token::kInteger;
      token.value.type = ValueType::kInt64;
      token.value.integer = static_cast<std::int64_t>(negative ? 0 - bits : bits);
      return;
    }
    TakeWhile(IsDigit);
    bool real = false;
    if (Peek() == '.' && IsDigit(Peek(1))) {
      real = true;
      Advance();
      TakeWhile(IsDigit);
    }
    // An 'e' counts as an exponent only when a digit, or a sign and a digit, follows; otherwise
    // the number ends before it.
    if ((Peek() == 'e' || Peek() == 'E') &&
        (IsDigit(Peek(1)) || ((Peek(1) == '+' || Peek(1) == '-') && IsDigit(Peek(2))))) {
      real = true;
      Advance();
      // Passes the sign or, when there is none, the first digit, which the test above has already
      // seen.
      Advance();
      TakeWhile(IsDigit);
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    if (real) {
      const std::optional<double> number = ParseReal(std::string_view(first, last - first));
      if (!number) throw TextFormError("real out of range", token.line, token.column);
      token.kind = Token::kReal;
      token.value.type = ValueType::kExtended;
      token.value.raw = EncodeExtended(*number);
      return;
    }
    token.kind = Token::kInteger;
    token.value.type = ValueType::kInt64;
    // from_chars takes the minus sign itself and stores nothing when the number is out of range.
    if (std::from_chars(first, last, token.value.integer).ec == std::errc()) return;
    std::uint64_t bits = 0;
    // Positive numbers past the signed limit get a second try: 9223372036854775808 becomes a
    // kQWord with that bit pattern, and 18446744073709551616 fails. A negative number has no wider
    // type to fall back on.
    if (negative || std::from_chars(first, last, bits).ec != std::errc()) {
      throw TextFormError("integer out of range", token.line, token.column);
    }
    token.value.type = ValueType::kQWord;
    token.value.integer = static_cast<std::int64_t>(bits);
  }

  // Adjacent pieces join: 'a'#13#$0A'b'
  void LexString(Token& token) {
    token.kind = Token::kString;
    while (Peek() == '\'' || Peek() == '#') {
      // Kept for each piece, so a fault points at the piece that has it and not at the start of
      // the whole string.
      int line = line_;
      int column = column_;
      if (Peek() == '\'') {
        Advance();
        for (;;) {
          // A string may not run over a line break; longer text is joined with '+' and a break is
          // written as #13 or #10.
          if (AtEnd() || Peek() == '\n') throw TextFormError("unterminated string", line, column);
          char c = Peek();
          Advance();
          if (c == '\'') {
            // A doubled quote stands for one quote and goes on: 'it''s' gives it's. A single one
            // ends the piece.
            if (Peek() != '\'') break;
            Advance();
          }
          token.text += c;
        }
      } else {
        Advance();
        bool hex = Peek() == '$';
        if (hex) Advance();
        std::string_view digits =
            hex ? TakeWhile([](char c) { return HexDigit(c) >= 0; }) : TakeWhile(IsDigit);
        std::uint32_t code = 0;
        auto result =
            std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        // Surrogates and numbers above 10FFFF are not characters and have no UTF-8 form. #8364 is
        // accepted and adds E2 82 AC, the euro sign.
        if (digits.empty() || result.ec != std::errc() || code > 0x10FFFF ||
            (code >= 0xD800 && code < 0xE000)) {
          throw TextFormError("bad character code", line, column);
        }
        AppendUtf8(token.text, code);
      }
    }
  }

  // { hex digits, in any layout }
  void LexBinary(Token& token) {
    Advance();
    std::string digits;
    // Space and // comments are skipped before every digit, so even the two digits of one byte may
    // stand on different lines. At the end of the text Peek gives '\0', which enters the loop and
    // fails there.
    for (SkipSpace(); Peek() != '}'; SkipSpace()) {
      if (AtEnd()) throw TextFormError("unterminated binary value", token.line, token.column);
      if (HexDigit(Peek()) < 0) Fail("bad hex digit");
      digits += Peek();
      Advance();
    }
    if (digits.size() % 2 != 0) Fail("odd number of hex digits");
    if (digits.size() / 2 > kMaxLength) {
      throw TextFormError("binary value longer than 4 GB", token.line, token.column);
    }
    Advance();
    token.kind = Token::kBinary;
    token.value.type = ValueType::kBinary;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
      // Each digit was checked as it was collected, so HexDigit cannot return -1 here.
      token.value.bytes.push_back(
          static_cast<std::uint8_t>(HexDigit(digits[i]) << 4 | HexDigit(digits[i + 1])));
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  int column_ = 1;
};

using Token = Lexer::Token;

class Parser {
 public:
  Parser(std::string_view text, const FileLoader& load_file, const PngRewriter& rewrite_png)
      : lexer_(text), load_file_(load_file), rewrite_png_(rewrite_png) {
    // Loads the first token, so a fault at the very start of the text is thrown by the
    // constructor. The two callbacks are held by reference and must outlive the parser.
    Advance();
  }

  ComponentNode ParseForm() {
    ComponentNode root = ParseObject(1);
    // A text holds exactly one root object; anything but space and comments after it is a fault.
    if (token_.kind != Token::kEnd) Expected("end of text after the last 'end'");
    return root;
  }

 private:
  void Advance() { token_ = lexer_.Next(); }

  Token Take() {
    Token token = std::move(token_);
    // Moving on lexes the next token at once, so a bad character after a correct token is reported
    // here, before the caller uses the token.
    Advance();
    return token;
  }

  [[noreturn]] static void Fail(const std::string& message, const Token& at) {
    throw TextFormError(message, at.line, at.column);
  }

  [[noreturn]] void Expected(const std::string& what) const {
    std::string found;
    switch (token_.kind) {
      case Token::kEnd: found = "end of text"; break;
      case Token::kString: found = "a string"; break;
      case Token::kInteger:
      case Token::kReal: found = "a number"; break;
      case Token::kBinary: found = "binary data"; break;
      // Names and symbols are the kinds left, and both carry their own text.
      default: found = "'" + token_.text + "'";
    }
    Fail("expected " + what + ", found " + found, token_);
  }

  bool IsSymbol(char symbol) const {
    return token_.kind == Token::kSymbol && token_.text[0] == symbol;
  }

  // Keywords are ordinary name tokens compared without regard to case, so a quoted 'end' is never
  // taken for one.
  bool IsKeyword(std::string_view word) const {
    return token_.kind == Token::kName && EqualsNoCase(token_.text, word);
  }

  bool AtObject() const {
    return IsKeyword("object") || IsKeyword("inherited") || IsKeyword("inline");
  }

  void ExpectSymbol(char symbol) {
    if (!IsSymbol(symbol)) Expected(std::string("'") + symbol + "'");
    Advance();
  }

  // `noun` names it in the message when it is too long for the binary form.
  std::string ExpectName(const std::string& what, const std::string& noun) {
    if (token_.kind != Token::kName) Expected(what);
    // Checked while the name is still the current token, whose position the message needs.
    CheckShort(token_, noun);
    return Take().text;
  }

  static void CheckShort(const Token& token, const std::string& noun) {
    if (token.text.size() > kMaxShortString) {
      Fail(noun + " longer than " + std::to_string(kMaxShortString) + " bytes", token);
    }
  }

  std::int64_t ExpectIndex() {
    ExpectSymbol('[');
    if (token_.kind != Token::kInteger) Expected("an integer");
    std::int64_t index = Take().value.integer;
    ExpectSymbol(']');
    return index;
  }

  static TextPosition PositionOf(const Token& token) { return {token.line, token.column}; }

  // Where the indentation shows an object left open: a property or an object that starts at
  // or left of the object's own keyword, or an 'end' left of it. Only the first such place
  // counts, and only when the text then ends without the 'end' that object needs.
  void NoteIndentation(const ComponentNode& node) {
    if (unclosed_ || token_.kind != Token::kName) return;
    const bool closes = IsKeyword("end");
    if (closes ? token_.column < node.source.column : token_.column <= node.source.column) {
      unclosed_ = Unclosed{node.name, node.source.line, token_};
    }
  }

  [[noreturn]] void FailMissingEnd(const ComponentNode& node) const {
    if (unclosed_) {
      Fail("missing 'end' of object '" + unclosed_->name + "' (line " +
               std::to_string(unclosed_->line) + ")",
           unclosed_->at);
    }
    Fail("missing 'end' of object '" + node.name + "'", token_);
  }

  // ('object' | 'inherited' | 'inline') [Name] ':' Class ['[' N ']'] ... 'end'
  ComponentNode ParseObject(int depth) {
    ComponentNode node;
    if (!AtObject()) Expected("'object', 'inherited' or 'inline'");
    // Tested before anything of the object is read; together with the check in ParseValue it
    // bounds the recursion.
    if (depth > kMaxNesting) Fail(kTooDeep, token_);
    node.source = PositionOf(token_);
    if (IsKeyword("inherited")) node.flags = ComponentNode::kInherited;
    if (IsKeyword("inline")) node.flags = ComponentNode::kInline;
    Advance();
    // The name may be left out, as in "object : TPanel", and stays empty.
    if (!IsSymbol(':')) node.name = ExpectName("an object name", "object name");
    ExpectSymbol(':');
    node.class_name = ExpectName("a class name", "class name");
    if (IsSymbol('[')) {
      node.flags |= ComponentNode::kChildPos;
      node.child_pos = ExpectIndex();
    }
    // Looks at the token before every property and child and also at the 'end' itself, so each one
    // is compared with this object's column.
    for (NoteIndentation(node); !IsKeyword("end"); NoteIndentation(node)) {
      if (token_.kind == Token::kEnd) FailMissingEnd(node);
      if (AtObject()) {
        // Properties and children may be mixed in the text but go to two lists, so their order
        // relative to each other is not kept.
        node.children.push_back(ParseObject(depth + 1));
      } else {
        node.properties.push_back(ParseProperty(1));
      }
    }
    Advance();
    return node;
  }

  Property ParseProperty(int depth) {
    Property property;
    property.source = PositionOf(token_);
    property.name = ExpectName("a property name", "property name");
    Token equals = token_;
    ExpectSymbol('=');
    // The value has to start on the line of the '='. Otherwise "Caption =" with "Width = 5" below
    // it would take Width as Caption's value, and the fault would show up at the second '='.
    if (token_.kind == Token::kEnd || token_.line != equals.line) {
      throw TextFormError("expected a value after '='", equals.line, equals.column + 1);
    }
    // Saved first, because parsing the value moves token_ past it.
    const TextPosition value_source = PositionOf(token_);
    property.value = ParseValue(depth);
    property.value.source = value_source;
    return property;
  }

  // `depth` is the nesting level this value has if it is a list or collection.
  Value ParseValue(int depth) {
    Value value;
    switch (token_.kind) {
      case Token::kString:
        value.type = ValueType::kString;
        value.text = ParseString();
        return value;
      case Token::kInteger:
      case Token::kReal:
      // The lexer has already built these values with their type, so the token's value is the
      // result.
      case Token::kBinary: return Take().value;
      case Token::kName: return ParseWord();
      case Token::kSymbol:
        if (IsSymbol('[')) return ParseSet();
        // Only lists and collections nest, so sets are not tested. The test stands before the
        // call, so level 33 is never entered.
        if ((IsSymbol('(') || IsSymbol('<')) && depth > kMaxNesting) Fail(kTooDeep, token_);
        if (IsSymbol('(')) return ParseList(depth);
        if (IsSymbol('<')) return ParseCollection(depth);
        break;
      default: break;
    }
    Expected("a value");
  }

  // Pieces joined with '+', across lines.
  std::string ParseString() {
    // A copy of the first piece, kept for its position in the length fault.
    const Token first = token_;
    std::string text = Take().text;
    while (IsSymbol('+')) {
      Advance();
      if (token_.kind != Token::kString) Expected("a string after '+'");
      text += Take().text;
    }
    if (text.size() > kMaxLength) Fail("string longer than 4 GB", first);
    return text;
  }

  Value ParseWord() {
    Token word = Take();
    Value value;
    // These three words are special only in lower case and with '(' after them; otherwise they are
    // plain identifiers.
    if (IsSymbol('(') && (word.text == "file" || word.text == "png" || word.text == "ico")) {
      return ParseFileReference(word);
    }
    if (EqualsNoCase(word.text, "true")) {
      value.type = ValueType::kTrue;
    } else if (EqualsNoCase(word.text, "false")) {
      value.type = ValueType::kFalse;
    } else if (EqualsNoCase(word.text, "nil")) {
      value.type = ValueType::kNil;
    } else {
      CheckShort(word, "identifier");
      value.type = ValueType::kIdent;
      value.text = std::move(word.text);
    }
    return value;
  }

  // file('p'), png('p'), ico('p')
  Value ParseFileReference(const Token& kind) {
    Advance();
    if (token_.kind != Token::kString) Expected("a path");
    std::string path = ParseString();
    ExpectSymbol(')');
    std::vector<std::uint8_t> data;
    // Whatever the loader or the rewriter throws is turned into a fault at the word in the text,
    // so the user sees which reference failed.
    try {
      data = load_file_(path);
      if (kind.text == "png" && rewrite_png_) data = rewrite_png_(data);
    } catch (const std::exception& e) {
      Fail(e.what(), kind);
    }
    // png() and ico() put their header and the length before the file.
    if (data.size() > kMaxLength - kPngHeader.size() - 4) Fail("file over 4 GB", kind);
    Value value;
    value.type = ValueType::kBinary;
    if (kind.text == "png") value.bytes.assign(kPngHeader.begin(), kPngHeader.end());
    // For png, 1000 bytes of data become 24 bytes of header, the length E8 03 00 00 and the data,
    // 1028 bytes in all. ico has only the length in front, and file has the data alone. The length
    // is that of the data after rewriting.
    if (kind.text != "file") AppendLittleEndian(value.bytes, data.size(), 4);
    value.bytes.insert(value.bytes.end(), data.begin(), data.end());
    return value;
  }

  Value ParseSet() {
    Advance();
    Value value;
    value.type = ValueType::kSet;
    if (IsSymbol(']')) {
      Advance();
      return value;
    }
    for (;;) {
      // A name is required after each comma, so a trailing comma is a fault; the empty set is
      // handled above.
      value.elements.push_back(ExpectName("a set element", "set element"));
      if (IsSymbol(']')) break;
      if (!IsSymbol(',')) Expected("',' or ']'");
      Advance();
    }
    Advance();
    return value;
  }

  // Elements are separated by space alone, without commas. A missing ')' shows up as "expected a
  // value" at the token where the list breaks off.
  Value ParseList(int depth) {
    Advance();
    Value value;
    value.type = ValueType::kList;
    while (!IsSymbol(')')) value.list.push_back(ParseValue(depth + 1));
    Advance();
    return value;
  }

  // < item [N] Name = value ... end ... >
  Value ParseCollection(int depth) {
    Advance();
    Value value;
    value.type = ValueType::kCollection;
    while (!IsSymbol('>')) {
      if (!IsKeyword("item")) Expected("'item' or '>'");
      Advance();
      CollectionItem item;
      if (IsSymbol('[')) item.index = ExpectIndex();
      while (!IsKeyword("end")) {
        if (token_.kind == Token::kEnd) Fail("missing 'end' of item", token_);
        // An item's properties sit one level below the collection, as the binary reader counts
        // them, so both forms accept the same depth.
        item.properties.push_back(ParseProperty(depth + 1));
      }
      Advance();
      value.items.push_back(std::move(item));
    }
    Advance();
    return value;
  }

  // The object that the indentation shows as open: its name, the line of its keyword, and the
  // token that gave it away, which is where the fault is reported.
  struct Unclosed {
    std::string name;
    int line;
    Token at;
  };

  Lexer lexer_;
  const FileLoader& load_file_;
  const PngRewriter& rewrite_png_;
  Token token_;
  std::optional<Unclosed> unclosed_;
};

// Reads little-endian bytes without checking the size; the printer calls CheckRaw before it gets
// here.
std::uint64_t RawBits(const Value& value, std::size_t offset, std::size_t size) {
  std::uint64_t bits = 0;
  for (std::size_t i = offset + size; i-- > offset;) bits = bits << 8 | value.raw[i];
  return bits;
}

// The reverse of EncodeExtended: for 1.5 the mantissa C000000000000000 is scaled by 2 to the power
// 16383 - 16383 - 63 and gives 1.5. Exponent 0 is scaled like 1, as the format defines for its
// smallest numbers. Infinity and NaN both come out as infinity, as does a value too large for a
// double, and RealText refuses them all.
double DecodeExtended(const Value& value) {
  std::uint64_t mantissa = RawBits(value, 0, 8);
  auto top = static_cast<int>(RawBits(value, 8, 2));
  int exponent = top & 0x7FFF;
  double magnitude = exponent == 0x7FFF ? std::numeric_limits<double>::infinity()
                                        : std::ldexp(static_cast<double>(mantissa),
                                                     std::max(exponent, 1) - kExtendedBias - 63);
  return top & 0x8000 ? -magnitude : magnitude;
}

template <typename Real>
std::string RealText(Real value) {
  if (!std::isfinite(value)) {
    throw std::invalid_argument("cannot print a real that no double holds");
  }
  std::string text = ShortestReal(value);
  // Without a point or exponent the text would parse back as an integer, so 5 is printed as 5.0.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// The value scaled by 10000, as an exact decimal.
std::string CurrencyText(std::int64_t scaled) {
  // Negating as unsigned also works for the lowest 64-bit value, whose positive counterpart does
  // not fit in the signed type.
  std::uint64_t magnitude =
      scaled < 0 ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  // Adding 10000 keeps leading zeros: for -5 the sum is 10005, the fraction "0005" and the result
  // -0.0005. Trailing zeros then go, but one digit stays, so 20000 gives 2.0.
  std::string fraction = std::to_string(magnitude % 10000 + 10000).substr(1);
  while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
  return (scaled < 0 ? "-" : "") + std::to_string(magnitude / 10000) + "." + fraction;
}

// Quoted, with '' for a quote and #N for control characters.
std::string Quote(std::string_view text) {
  std::string out;
  bool open = false;
  for (char c : text) {
    // Compared as unsigned, since the bytes of a UTF-8 sequence may be negative as char and would
    // pass for control characters.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 32) {
      // Closes the open piece before the code and lets the next character open a new one: a, line
      // feed, b becomes 'a'#10'b'. Text of control characters alone gets no quotes.
      if (open) out += '\'';
      open = false;
      out += "#" + std::to_string(byte);
    } else {
      if (!open) out += '\'';
      open = true;
      out += c;
      if (c == '\'') out += '\'';
    }
  }
  if (open) out += '\'';
  return text.empty() ? "''" : out;
}

class Printer {
 public:
  std::string PrintForm(const ComponentNode& root) {
    PrintObject(root, 0);
    return std::move(out_);
  }

 private:
  void NewLine(int level) {
    out_ += '\n';
    out_.append(2 * static_cast<std::size_t>(level), ' ');
  }

  void PrintObject(const ComponentNode& node, int level) {
    // Writes its own indentation instead of calling NewLine, so the root starts the text without
    // an empty line; the loop over the children adds their line breaks.
    out_.append(2 * static_cast<std::size_t>(level), ' ');
    out_ += node.flags & ComponentNode::kInherited ? "inherited "
            : node.flags & ComponentNode::kInline  ? "inline "
                                                   : "object ";
    out_ += node.name + ": " + node.class_name;
    if (node.flags & ComponentNode::kChildPos) out_ += " [" + std::to_string(node.child_pos) + "]";
    for (const Property& property : node.properties) PrintProperty(property, level + 1);
    for (const ComponentNode& child : node.children) {
      out_ += '\n';
      PrintObject(child, level + 1);
    }
    NewLine(level);
    out_ += "end";
    // Only the root ends with a line break; a nested object leaves it to whatever follows.
    if (level == 0) out_ += '\n';
  }

  void PrintProperty(const Property& property, int level) {
    NewLine(level);
    out_ += property.name + " = ";
    PrintValue(property.value, level);
  }

  // Lines after the first are indented one level below `level`.
  void PrintValue(const Value& value, int level) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    static constexpr std::size_t kHexLineBytes = 32;
    switch (value.type) {
      case ValueType::kInt8:
      case ValueType::kInt16:
      case ValueType::kInt32:
      case ValueType::kInt64: out_ += std::to_string(value.integer); return;
      case ValueType::kQWord:
        // Cast back to unsigned, so a stored bit pattern of -1 prints as 18446744073709551615,
        // which the lexer reads as a kQWord again.
        out_ += std::to_string(static_cast<std::uint64_t>(value.integer));
        return;
      case ValueType::kExtended:
        CheckRaw(value, 10);
        out_ += RealText(DecodeExtended(value));
        return;
      case ValueType::kSingle:
        CheckRaw(value, 4);
        out_ += RealText(BitCast<float>(static_cast<std::uint32_t>(RawBits(value, 0, 4))));
        return;
      case ValueType::kCurrency:
        CheckRaw(value, 8);
        out_ += CurrencyText(static_cast<std::int64_t>(RawBits(value, 0, 8)));
        return;
      case ValueType::kDate:
        CheckRaw(value, 8);
        out_ += RealText(BitCast<double>(RawBits(value, 0, 8)));
        return;
      case ValueType::kString:
      case ValueType::kLString:
      case ValueType::kUtf8String: out_ += Quote(value.text); return;
      case ValueType::kWString:
      case ValueType::kUString: out_ += Quote(Utf16ToUtf8(value.wide)); return;
      case ValueType::kIdent: out_ += value.text; return;
      case ValueType::kFalse: out_ += "False"; return;
      case ValueType::kTrue: out_ += "True"; return;
      case ValueType::kNil: out_ += "nil"; return;
      case ValueType::kBinary:
        out_ += '{';
        for (std::size_t i = 0; i < value.bytes.size(); ++i) {
          // Starts a new line before every 32nd byte, which gives 64 digits a line. The opening
          // brace stays on the line of the '=', where the parser wants the value to begin.
          if (i % kHexLineBytes == 0) NewLine(level + 1);
          out_ += kHex[value.bytes[i] >> 4];
          out_ += kHex[value.bytes[i] & 0xF];
        }
        out_ += '}';
        return;
      case ValueType::kSet:
        out_ += '[';
        for (std::size_t i = 0; i < value.elements.size(); ++i) {
          out_ += (i == 0 ? "" : ", ") + value.elements[i];
        }
        out_ += ']';
        return;
      case ValueType::kList:
        out_ += '(';
        for (const Value& element : value.list) {
          // Each element gets its own line; the closing bracket follows the last one directly.
          NewLine(level + 1);
          PrintValue(element, level + 1);
        }
        out_ += ')';
        return;
      case ValueType::kCollection:
        out_ += '<';
        for (const CollectionItem& item : value.items) {
          NewLine(level + 1);
          out_ += "item";
          if (item.index) out_ += " [" + std::to_string(*item.index) + "]";
          // One level below "item", which itself stands one level below the property that holds
          // the collection.
          for (const Property& property : item.properties) PrintProperty(property, level + 2);
          NewLine(level + 1);
          out_ += "end";
        }
        out_ += '>';
        return;
      default:
        throw std::invalid_argument("cannot print a value of type " +
                                    std::to_string(static_cast<int>(value.type)));
    }
  }

  static void CheckRaw(const Value& value, std::size_t size) {
    // The members are public and can hold a payload of any size; a short one would make RawBits
    // read past its end.
    if (value.raw.size() != size) {
      throw std::invalid_argument("a value of type " +
                                  std::to_string(static_cast<int>(value.type)) + " needs " +
                                  std::to_string(size) + " bytes");
    }
  }

  std::string out_;
};

}  // namespace

ComponentNode ParseTextForm(std::string_view text, const FileLoader& load_file,
                            const PngRewriter& rewrite_png) {
  text = WithoutByteOrderMark(text);
  // Checked over the whole text before parsing, so the lexer can count columns by lead bytes and
  // copy string bytes as they are.
  if (const std::optional<TextPlace> place = FirstIllFormedUtf8(text)) {
    throw TextFormError(std::string(kNotUtf8), place->line, place->column);
  }
  return Parser(text, load_file, rewrite_png).ParseForm();
}

std::string PrintTextForm(const ComponentNode& root) { return Printer().PrintForm(root); }

}  // namespace tk
