// A strict reader of JSON text for the tests: rejects anything RFC 8259 does not allow,
// text that is not well-formed UTF-8 included. Strings are read into UTF-8.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// Parses JSON by recursive descent into a tree of JsonValue. parse() hands the text to value(),
// which picks a method by the first character; object() and array() call value() again for what
// they hold. The methods share pos_, the place of the next unread byte, and a false from one of
// them ends the whole parse, with the output perhaps partly filled. The type is declared ahead
// because JsonMembers names it before its definition.
struct JsonValue;
using JsonMembers = std::vector<std::pair<std::string, JsonValue>>;

// null, true/false, a number (kept as its text), a string, an array, an object
// with its members in the order they were written.
struct JsonValue {
  enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
  bool boolean = false;
  std::string text;  // the number's text or the string's bytes
  std::vector<JsonValue> items;
  JsonMembers members;

  // Returns the first match, so the earliest of duplicate names wins. A value that is not an
  // object has no members and gives null. The pointer leads into this value's own vector and lasts
  // only while that is unchanged.
  const JsonValue* find(std::string_view name) const {
    for (const auto& [key, value] : members) {
      if (key == name) return &value;
    }
    return nullptr;
  }
};

class JsonReader {
 public:
  // Parses one JSON text; false when it is not valid JSON.
  static bool parse(std::string_view text, JsonValue* out) {
    JsonReader reader(text);
    reader.skipSpace();
    if (!reader.value(out, 0)) return false;
    reader.skipSpace();
    // Anything but white space after the value, as in "1 2", leaves pos_ short of the end and
    // fails.
    return reader.pos_ == text.size();
  }

 private:
  explicit JsonReader(std::string_view text) : text_(text) {}

  bool value(JsonValue* out, int depth) {
    // The outermost value has depth 0, so 65 levels are accepted. The limit bounds the recursion
    // on a long run of opening brackets.
    if (depth > 64 || pos_ >= text_.size()) return false;
    const char c = text_[pos_];
    if (c == '{') return object(out, depth);
    if (c == '[') return array(out, depth);
    if (c == '"') {
      out->type = JsonValue::Type::String;
      return string(&out->text);
    }
    if (literal("true")) {
      out->type = JsonValue::Type::Bool;
      out->boolean = true;
      return true;
    }
    if (literal("false")) {
      // The flag is not written here, so it is false only because the caller passes a fresh
      // JsonValue.
      out->type = JsonValue::Type::Bool;
      return true;
    }
    if (literal("null")) {
      out->type = JsonValue::Type::Null;
      return true;
    }
    return number(out);
  }

  bool object(JsonValue* out, int depth) {
    out->type = JsonValue::Type::Object;
    ++pos_;
    skipSpace();
    // The empty object is settled before the loop, because the loop demands a name each time
    // round; that is also why {"a":1,} fails.
    if (peek('}')) return ++pos_, true;
    while (true) {
      skipSpace();
      std::string name;
      if (!peek('"') || !string(&name)) return false;
      skipSpace();
      if (!peek(':')) return false;
      ++pos_;
      skipSpace();
      JsonValue member;
      if (!value(&member, depth + 1)) return false;
      out->members.emplace_back(std::move(name), std::move(member));
      skipSpace();
      if (peek('}')) return ++pos_, true;
      if (!peek(',')) return false;
      ++pos_;
    }
  }

  bool array(JsonValue* out, int depth) {
    out->type = JsonValue::Type::Array;
    ++pos_;
    skipSpace();
    if (peek(']')) return ++pos_, true;
    while (true) {
      skipSpace();
      JsonValue item;
      if (!value(&item, depth + 1)) return false;
      out->items.push_back(std::move(item));
      skipSpace();
      // Only a closing bracket or a comma may follow an item, and after a comma value() must find
      // another one, so [1,] fails.
      if (peek(']')) return ++pos_, true;
      if (!peek(',')) return false;
      ++pos_;
    }
  }

  // Expects pos_ on the opening quote and leaves it after the closing one. Decoded bytes are
  // appended to *out as they come; text that ends before the closing quote gives false.
  bool string(std::string* out) {
    ++pos_;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;  // a control character must be escaped
      if (c >= 0x80) {
        if (!utf8Character(c, out)) return false;
        continue;
      }
      if (c != '\\') {
        *out += static_cast<char>(c);
        continue;
      }
      if (pos_ >= text_.size()) return false;
      const char escape = text_[pos_++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          *out += escape;
          break;
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case 't':
          *out += '\t';
          break;
        case 'u': {
          unsigned code = 0;
          if (!hex4(&code)) return false;
          if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a lone low surrogate
          if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low = 0;
            // A high surrogate counts only with a second escape right behind it. substr stops at
            // the end of the text, so a cut-off pair fails here without reading past it.
            if (text_.substr(pos_, 2) != "\\u") return false;
            pos_ += 2;
            if (!hex4(&low) || low < 0xDC00 || low > 0xDFFF) return false;
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          appendUtf8(code, out);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  // Shifts four digits of either case into *code, which the caller must have set to 0: 00e9 gives
  // 0xE9.
  bool hex4(unsigned* code) {
    if (pos_ + 4 > text_.size()) return false;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[pos_++];
      *code <<= 4;
      if (h >= '0' && h <= '9')
        *code |= h - '0';
      else if (h >= 'a' && h <= 'f')
        *code |= h - 'a' + 10;
      else if (h >= 'A' && h <= 'F')
        *code |= h - 'A' + 10;
      else
        return false;
    }
    return true;
  }

  // Picks the shortest form by range, the lead byte holding the top bits and later bytes six each:
  // 0xE9 becomes C3 A9. The caller has already ruled out surrogates.
  static void appendUtf8(unsigned code, std::string* out) {
    if (code < 0x80) {
      *out += static_cast<char>(code);
    } else if (code < 0x800) {
      *out += static_cast<char>(0xC0 | (code >> 6));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      *out += static_cast<char>(0xE0 | (code >> 12));
      *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (code >> 18));
      *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // A character of two to four bytes whose lead byte has been read: well
  // formed UTF-8 (no overlong form, no surrogate, nothing past U+10FFFF).
  bool utf8Character(unsigned char lead, std::string* out) {
    int extra = 0;
    unsigned code = 0;
    // C0 and C1 could only begin overlong forms, and bytes above F4 only values past U+10FFFF, so
    // neither is taken as a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (pos_ + extra > text_.size()) return false;
    for (int i = 0; i < extra; ++i) {
      const auto next = static_cast<unsigned char>(text_[pos_ + i]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr unsigned kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // The lead byte alone does not settle the range: E0 80 80 decodes to 0, below the 0x800 that
    // three bytes need, and ED A0 80 to the surrogate 0xD800.
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    *out += static_cast<char>(lead);
    out->append(text_.substr(pos_, extra));
    pos_ += extra;
    return true;
  }

  bool number(JsonValue* out) {
    const std::size_t begin = pos_;
    if (peek('-')) ++pos_;
    // A leading zero stands alone: in 012 the number ends after the 0, and the caller then fails
    // on the 1.
    if (peek('0')) {
      ++pos_;
    } else if (!digits()) {
      return false;
    }
    if (peek('.')) {
      ++pos_;
      if (!digits()) return false;
    }
    if (peek('e') || peek('E')) {
      ++pos_;
      if (peek('+') || peek('-')) ++pos_;
      if (!digits()) return false;
    }
    out->type = JsonValue::Type::Number;
    out->text = std::string(text_.substr(begin, pos_ - begin));
    return true;
  }

  bool digits() {
    const std::size_t begin = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > begin;
  }
  // Moves pos_ only on a full match, so value() can try one word after another from the same
  // place.
  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  void skipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};
