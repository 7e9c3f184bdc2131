// ASCII FBX: "Name: value, value {" nodes, "}" closing children, ";" comments to the end
// of the line, and arrays written as "*count { a: v, v, ... }", which become array
// properties of their node just as binary arrays are. FBX 6 and older write arrays as
// plain value lists instead.
//
// What exporters write besides: a node's values may start on the line after its name
// ("Key:" of FBX 6 takes), a value list may open with a comma ("Content: ," before
// embedded data), a list goes on over the next line when that line begins with a comma,
// array values may start on the line after "a:", node names may hold '-'
// ("Pre-Extrapolation"), and infinities and NaNs come in the spellings of several C
// libraries (inf, +INFINITY, 1.#INF, -1.#IND, -1.#NAN, ...).
#include <charconv>
#include <limits>

#include "fbxtree.h"

namespace zr::fbx {

namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '|' || c == '-';
}

// Numbers, with the letters and '#' of the spelled-out infinities and NaNs.
bool IsNumberChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '+' ||
         c == '.' || c == '#';
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

// An infinity or NaN as C libraries print them, the sign taken off: "inf", "infinity" and
// "nan" in any case, or Microsoft's "1.#INF", "1.#IND", "1.#QNAN", "1.#SNAN" and "1.#NAN"
// with any digits after.
bool SpelledSpecial(std::string_view word, double& value) {
  auto is = [](std::string_view text, std::string_view lower) {
    return text.size() == lower.size() && StartsWithNoCase(text, lower);
  };
  if (std::size_t hash = word.find('#'); hash != std::string_view::npos) {
    if (word.substr(0, hash) != "1.") return false;
    word.remove_prefix(hash + 1);
    while (!word.empty() && word.back() >= '0' && word.back() <= '9') word.remove_suffix(1);
    if (is(word, "inf")) {
      value = std::numeric_limits<double>::infinity();
      return true;
    }
    if (is(word, "ind") || is(word, "qnan") || is(word, "snan") || is(word, "nan")) {
      value = std::numeric_limits<double>::quiet_NaN();
      return true;
    }
    return false;
  }
  if (is(word, "inf") || is(word, "infinity")) {
    value = std::numeric_limits<double>::infinity();
    return true;
  }
  if (is(word, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  return false;
}

class AsciiReader {
 public:
  explicit AsciiReader(std::string_view text) : text_(text) {}

  bool ReadNodes(int depth, std::vector<Node>& nodes, bool closed);
  const std::string& Error() const { return error_; }

 private:
  bool Fail(const char* what) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < at_ && i < text_.size(); ++i) line += text_[i] == '\n';
    error_ = std::string(what) + " on line " + std::to_string(line);
    return false;
  }
  bool AtEnd() const { return at_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[at_]; }
  // Skips blanks and comments; across line ends only when asked.
  void SkipSpace(bool lineEnds);
  // At a line end: moves to the comma that begins the next line, if one does.
  void JoinCommaLine();
  // Whether a node name and ':' come next.
  bool AtNodeName() const;
  bool ReadNode(int depth, Node& node);
  bool ReadValue(Property& property);
  bool ReadArray(Property& property);
  // A number as an integer where it has no fraction or exponent.
  bool ReadNumber(std::int64_t& integer, double& real, bool& isInteger);

  std::string_view text_;
  std::size_t at_ = 0;
  std::string error_;
};

void AsciiReader::SkipSpace(bool lineEnds) {
  while (!AtEnd()) {
    char c = text_[at_];
    if (c == ' ' || c == '\t' || c == '\r' || (c == '\n' && lineEnds)) {
      ++at_;
    } else if (c == ';') {
      while (!AtEnd() && text_[at_] != '\n') ++at_;
    } else {
      return;
    }
  }
}

void AsciiReader::JoinCommaLine() {
  if (Peek() != '\n') return;
  std::size_t lineEnd = at_;
  SkipSpace(true);
  if (Peek() != ',') at_ = lineEnd;
}

bool AsciiReader::AtNodeName() const {
  std::size_t at = at_;
  char first = Peek();
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_')) return false;
  while (at < text_.size() && IsNameChar(text_[at])) ++at;
  return at < text_.size() && text_[at] == ':';
}

bool AsciiReader::ReadNodes(int depth, std::vector<Node>& nodes, bool closed) {
  for (;;) {
    SkipSpace(true);
    if (AtEnd()) return closed ? Fail("missing }") : true;
    if (Peek() == '}') {
      if (!closed) return Fail("unexpected }");
      ++at_;
      return true;
    }
    if (!ReadNode(depth, nodes.emplace_back())) return false;
  }
}

bool AsciiReader::ReadNode(int depth, Node& node) {
  if (depth > kMaxDepth) return Fail("nodes nested too deeply");
  std::size_t start = at_;
  while (!AtEnd() && IsNameChar(text_[at_])) ++at_;
  if (at_ == start || Peek() != ':') return Fail("expected a node name and ':'");
  node.name.assign(text_.substr(start, at_ - start));
  ++at_;
  ValueList values(node.properties);
  SkipSpace(false);
  if (Peek() == '\n') {  // the values, or the '{', may start on the next line
    std::size_t lineEnd = at_;
    SkipSpace(true);
    if (AtEnd() || Peek() == '}' || AtNodeName()) at_ = lineEnd;
  }
  if (Peek() == ',') {  // a list that opens with a comma
    ++at_;
    SkipSpace(true);
  }
  for (;;) {
    char c = Peek();
    if (c == '{') {
      values.Finish();
      ++at_;
      return ReadNodes(depth + 1, node.children, true);
    }
    // A list ends at its line's end, at a '}', or where a comma ending it is followed by
    // the next node.
    if (c == '\0' || c == '\n' || c == '}' || AtNodeName()) {
      values.Finish();
      return true;
    }
    Property value;
    if (!ReadValue(value)) return false;
    values.Add(std::move(value));
    SkipSpace(false);
    JoinCommaLine();
    if (Peek() == ',') {
      ++at_;
      SkipSpace(true);
    } else if (Peek() != '{' && Peek() != '\n' && Peek() != '}' && !AtEnd()) {
      return Fail("unexpected character after a value");
    }
  }
}

bool AsciiReader::ReadNumber(std::int64_t& integer, double& real, bool& isInteger) {
  std::size_t start = at_;
  while (!AtEnd() && IsNumberChar(text_[at_])) ++at_;
  std::string_view token = text_.substr(start, at_ - start);
  if (token.starts_with('+')) token.remove_prefix(1);
  const bool negative = token.starts_with('-');
  if (SpelledSpecial(negative ? token.substr(1) : token, real)) {
    if (negative) real = -real;
    isInteger = false;
    return true;
  }
  isInteger = token.find_first_of(".eE") == std::string_view::npos;
  const char* end = token.data() + token.size();
  auto result = isInteger ? std::from_chars(token.data(), end, integer) : std::from_chars(token.data(), end, real);
  if (token.empty() || result.ec != std::errc() || result.ptr != end) return Fail("malformed number");
  if (isInteger) real = static_cast<double>(integer);
  return true;
}

bool AsciiReader::ReadValue(Property& property) {
  char c = Peek();
  if (c == '"') {
    std::size_t close = text_.find('"', at_ + 1);
    if (close == std::string_view::npos) return Fail("unterminated string");
    property.kind = Property::Kind::Text;
    property.text.assign(text_.substr(at_ + 1, close - at_ - 1));
    at_ = close + 1;
    return true;
  }
  if (c == '*') return ReadArray(property);
  if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
    bool isInteger;
    if (!ReadNumber(property.integer, property.real, isInteger)) return false;
    property.kind = isInteger ? Property::Kind::Integer : Property::Kind::Real;
    return true;
  }
  if (IsNameChar(c)) {  // a bare word such as T or Y, or a spelled infinity or NaN
    std::size_t start = at_;
    while (!AtEnd() && IsNameChar(text_[at_])) ++at_;
    std::string_view word = text_.substr(start, at_ - start);
    if (SpelledSpecial(word, property.real)) {
      property.kind = Property::Kind::Real;
    } else {
      property.kind = Property::Kind::Text;
      property.text.assign(word);
    }
    return true;
  }
  return Fail("unexpected character where a value belongs");
}

bool AsciiReader::ReadArray(Property& property) {
  ++at_;  // '*'
  std::size_t start = at_;
  while (!AtEnd() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
  std::uint64_t count = 0;
  auto counted = std::from_chars(text_.data() + start, text_.data() + at_, count);
  if (at_ == start || counted.ec != std::errc()) return Fail("malformed array count");
  SkipSpace(true);
  if (Peek() != '{') return Fail("expected { after an array count");
  ++at_;
  SkipSpace(true);
  if (!text_.substr(at_).starts_with("a:")) return Fail("expected a: in an array");
  at_ += 2;
  property.kind = Property::Kind::IntegerArray;
  SkipSpace(true);
  if (Peek() != '}') {
    for (;;) {
      std::int64_t integer;
      double real;
      bool isInteger;
      if (!ReadNumber(integer, real, isInteger)) return false;
      if (!isInteger && property.kind == Property::Kind::IntegerArray) {
        property.kind = Property::Kind::RealArray;
        property.reals.assign(property.integers.begin(), property.integers.end());
        property.integers = {};
      }
      if (property.kind == Property::Kind::IntegerArray)
        property.integers.push_back(integer);
      else
        property.reals.push_back(real);
      SkipSpace(true);
      if (Peek() != ',') break;
      ++at_;
      SkipSpace(true);
    }
  }
  if (Peek() != '}') return Fail("expected } closing an array");
  ++at_;
  std::size_t held = property.kind == Property::Kind::IntegerArray ? property.integers.size() : property.reals.size();
  if (held != count) return Fail("array count does not match its values");
  return true;
}

}  // namespace

bool ReadAscii(std::span<const std::uint8_t> data, Node& root, std::string& error) {
  root = Node{};
  Header header;
  if (ReadHeader(data, header) != HeaderCheck::Ok || header.format != Format::Ascii) {
    error = "not an ASCII FBX file of a supported version";
    return false;
  }
  std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  AsciiReader reader(text);
  if (!reader.ReadNodes(0, root.children, false)) {
    root.children.clear();
    error = reader.Error();
    return false;
  }
  return true;
}

}  // namespace zr::fbx
