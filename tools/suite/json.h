// A small JSON reader and writer for the runner: it reads what rngbattery
// writes with --json (into a tree, whatever fields it holds) and writes that
// tree back out inside the scoreboard's own JSON. Numbers keep their text, so
// that a length of 2^62 words or a p-value of 1e-300 goes through unchanged.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace suite::json {

struct Member;

struct Value {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::string text;  // a string's characters, or a number as written
  std::vector<Value> items;                            // an array's
  std::vector<Member> members;  // an object's, in order

  // The member named `key` of an object, or nullptr.
  const Value* find(const char* key) const;
  // A number's value; 0 for anything else.
  double number() const;
  // A number's value as a whole count (exact up to 2^64 - 1); 0 when it is
  // not a whole non-negative number.
  uint64_t whole() const;
  // The member `key` as a string, number or boolean, with a fallback.
  std::string string_of(const char* key) const;
  double number_of(const char* key, double fallback) const;
  bool boolean_of(const char* key) const;
};

struct Member {
  std::string name;
  Value value;
};

// Reads a whole document (one value, blanks around it); false with the byte
// offset and reason in `error` when it is not JSON. Nesting is limited to 64
// levels.
bool parse(const std::string& text, Value& value, std::string& error);

// Appends the value's compact JSON text.
void write(std::string& out, const Value& value);

// A string as a JSON string literal.
std::string quote(const std::string& text);

}  // namespace suite::json
