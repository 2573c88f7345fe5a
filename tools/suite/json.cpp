/*
 * Parses JSON text into a tree of Value nodes and writes such a tree back as compact text. Reader
 * walks the text once by recursive descent, holding a reference to the text, a byte offset and the
 * reason for the first failure. Each step advances the offset and returns false through fail(),
 * which document() turns into a message with a byte offset. Numbers stay as the text that was
 * read, and the Value accessors convert them only when asked, so write() puts them back out
 * character for character. Objects keep their members in document order, duplicates included.
 */
#include "tools/suite/json.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace suite::json {

// A linear scan that returns the first member with that name, so a repeated name yields its first
// value; an array or scalar has no members and gives nullptr.
const Value* Value::find(const char* key) const {
  for (const auto& [name, value] : members)
    if (name == key) return &value;
  return nullptr;
}

// The parser has already checked the text's form; anything other than a number gives 0.
double Value::number() const { return kind == Kind::number ? std::strtod(text.c_str(), nullptr) : 0; }

uint64_t Value::whole() const {
  // Only plain digit strings count: "-1", "2.0" and "1e3" all give 0, as does empty text.
  if (kind != Kind::number || text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  // errno is cleared first so that ERANGE is seen only from this call; 18446744073709551616 (2^64)
  // overflows and gives 0.
  errno = 0;
  const unsigned long long n = std::strtoull(text.c_str(), nullptr, 10);
  return errno == ERANGE ? 0 : n;
}

std::string Value::string_of(const char* key) const {
  const Value* v = find(key);
  // A number comes back as written, e.g. "1e-300"; a boolean, null, array or object gives the
  // empty string.
  return v && (v->kind == Kind::string || v->kind == Kind::number) ? v->text : std::string();
}

double Value::number_of(const char* key, double fallback) const {
  const Value* v = find(key);
  return v && v->kind == Kind::number ? v->number() : fallback;
}

bool Value::boolean_of(const char* key) const {
  const Value* v = find(key);
  return v && v->kind == Kind::boolean && v->boolean;
}

namespace {

// Checked at each nested value in read(), so a document nested deeper fails with a reason instead
// of recursing further.
constexpr int MAX_DEPTH = 64;

class Reader {
 public:
  // Keeps only a reference, so the text must outlive the Reader, as it does inside parse().
  explicit Reader(const std::string& text) : s_(text) {}

  bool document(Value& value, std::string& error) {
    blanks();
    if (!read(value, 0)) {
      // at_ is left where the failing step stopped, so the offset points at or just past the
      // offending byte.
      error = "byte " + std::to_string(at_) + ": " + why_;
      return false;
    }
    blanks();
    if (at_ != s_.size()) {
      error = "byte " + std::to_string(at_) + ": text after the document";
      return false;
    }
    return true;
  }

 private:
  bool fail(const char* why) {
    why_ = why;
    return false;
  }
  void blanks() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
      ++at_;
  }
  // Steps over `c` when it comes next.
  bool take(char c) {
    if (at_ >= s_.size() || s_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool literal(const char* word) {
    const size_t n = std::strlen(word);
    // compare() limits the count to the bytes left, so a word cut off by the end of the text also
    // fails.
    if (s_.compare(at_, n, word) != 0) return fail("not a JSON value");
    at_ += n;
    return true;
  }
  bool digits() {
    const size_t start = at_;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
    return at_ > start;
  }

  bool read(Value& v, int depth) {
    if (depth > MAX_DEPTH) return fail("nested too deeply");
    if (at_ >= s_.size()) return fail("the text ends where a value should be");
    const char c = s_[at_];
    if (c == '{') return object(v, depth);
    if (c == '[') return array(v, depth);
    if (c == '"') {
      v.kind = Value::Kind::string;
      return string(v.text);
    }
    if (c == 't' || c == 'f') {
      v.kind = Value::Kind::boolean;
      v.boolean = c == 't';
      return literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      v.kind = Value::Kind::null;
      return literal("null");
    }
    // Anything that does not open another kind of value is tried as a number, which fails as not a
    // JSON value when it does not start with '-' or a digit.
    return number(v);
  }

  bool number(Value& v) {
    const size_t start = at_;
    take('-');
    // A lone 0 is taken without further digits: in "012" the number ends after the 0, and the
    // caller then rejects the 12 as text that should not follow.
    if (!take('0') && !digits()) return fail("not a JSON value");
    // "1." fails here; "1.5e" and "1e+" fail at the exponent below.
    if (take('.') && !digits()) return fail("a number without digits after its point");
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      if (!digits()) return fail("a number without digits in its exponent");
    }
    v.kind = Value::Kind::number;
    v.text = s_.substr(start, at_ - start);
    return true;
  }

  bool hex4(unsigned& code) {
    if (at_ + 4 > s_.size()) return fail("a \\u escape cut short");
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = s_[at_++];
      code <<= 4;
      if (h >= '0' && h <= '9') code |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f') code |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') code |= static_cast<unsigned>(h - 'A' + 10);
      else return fail("a \\u escape with a non-hex digit");
    }
    return true;
  }

  // Encodes a code point in one to four UTF-8 bytes according to its range; 0xe9 becomes 0xc3
  // 0xa9.
  static void utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xc0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xe0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
      out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3f));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
      out += static_cast<char>(0x80 | (code & 0x3f));
    }
  }

  // Called with at_ on the opening quote; on success at_ is just past the closing one.
  bool string(std::string& out) {
    ++at_;  // the opening quote
    out.clear();
    while (true) {
      if (at_ >= s_.size()) return fail("a string without its closing quote");
      const char c = s_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return fail("a control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= s_.size()) return fail("a string without its closing quote");
      const char e = s_[at_++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned code = 0;
          if (!hex4(code)) return false;
          if (code >= 0xd800 && code < 0xdc00) {  // a surrogate pair
            unsigned low = 0;
            if (s_.compare(at_, 2, "\\u") != 0) return fail("a lone surrogate");
            at_ += 2;
            if (!hex4(low)) return false;
            if (low < 0xdc00 || low >= 0xe000) return fail("a lone surrogate");
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
          } else if (code >= 0xdc00 && code < 0xe000) {
            // A low surrogate with no high one before it is rejected.
            return fail("a lone surrogate");
          }
          utf8(out, code);
          break;
        }
        default: return fail("an unknown escape in a string");
      }
    }
  }

  bool array(Value& v, int depth) {
    v.kind = Value::Kind::array;
    ++at_;
    blanks();
    // An empty array is accepted here; after a comma a value is required, so "[1,]" fails when ']'
    // is read as a value.
    if (take(']')) return true;
    while (true) {
      v.items.emplace_back();
      blanks();
      if (!read(v.items.back(), depth + 1)) return false;
      blanks();
      if (take(',')) continue;
      if (take(']')) return true;
      return fail("an array without ',' or ']' after a value");
    }
  }

  bool object(Value& v, int depth) {
    v.kind = Value::Kind::object;
    ++at_;
    blanks();
    if (take('}')) return true;
    while (true) {
      blanks();
      // Member names must be strings; a repeated name is kept as another member.
      if (at_ >= s_.size() || s_[at_] != '"') return fail("an object member without a quoted name");
      std::string name;
      if (!string(name)) return false;
      blanks();
      if (!take(':')) return fail("an object member without ':'");
      blanks();
      v.members.push_back({std::move(name), Value{}});
      if (!read(v.members.back().value, depth + 1)) return false;
      blanks();
      if (take(',')) continue;
      if (take('}')) return true;
      return fail("an object without ',' or '}' after a member");
    }
  }

  const std::string& s_;
  size_t at_ = 0;
  const char* why_ = "";
};

}  // namespace

bool parse(const std::string& text, Value& value, std::string& error) {
  // The value is reset first; on failure it keeps whatever part of the tree was built before the
  // error.
  value = Value{};
  return Reader(text).document(value, error);
}

std::string quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void write(std::string& out, const Value& v) {
  switch (v.kind) {
    case Value::Kind::null: out += "null"; return;
    case Value::Kind::boolean: out += v.boolean ? "true" : "false"; return;
    // The number's text as read is written back, so no precision is lost in a round trip.
    case Value::Kind::number: out += v.text; return;
    case Value::Kind::string: out += quote(v.text); return;
    case Value::Kind::array:
      out += '[';
      for (size_t i = 0; i < v.items.size(); ++i) {
        if (i) out += ',';
        write(out, v.items[i]);
      }
      out += ']';
      return;
    case Value::Kind::object:
      out += '{';
      for (size_t i = 0; i < v.members.size(); ++i) {
        if (i) out += ',';
        out += quote(v.members[i].name);
        out += ':';
        write(out, v.members[i].value);
      }
      out += '}';
      return;
  }
}

}  // namespace suite::json
