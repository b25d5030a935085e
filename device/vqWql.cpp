/*
 * Implements the subset of WQL the providers answer: SELECT a property list or *, FROM one class,
 * and an optional WHERE made of comparisons joined by AND, OR, NOT and parentheses. Tokenize
 * splits the text, and TParser builds a TWqlQuery by recursive descent. RunWql fetches the class
 * objects, checks every named property against the class schema, filters with Matches and projects
 * the selected properties. The file also defines TWmiValue::AsText, which WMIQueryToRecord relies
 * on for its text layout.
 */
#include "vqWql.h"

#include <cctype>

#include "vqWmiProviders.h"

namespace vq {

std::string TWmiValue::AsText() const {
  switch (Kind) {
    case wvNull:
      return {};
    case wvInt:
      return std::to_string(Int);
    case wvBool:
      return Bool ? "True" : "False";
    case wvText:
      return Text;
    case wvArray: {
      std::string r = "{";
      // Example: Items {"a", "b"} gives {"a", "b"} with the quotes shown, which CleanArrayText
      // later reduces to a|b.
      for (size_t i = 0; i < Items.size(); ++i) r += (i ? ", \"" : "\"") + Items[i] + "\"";
      return r + "}";
    }
  }
  // Reached only for a Kind value outside the enumeration.
  return {};
}

namespace {

struct TToken {
  enum TKind { tkEnd, tkWord, tkNumber, tkString, tkSymbol };
  // Tokenize always appends one tkEnd token, so Peek can read the current token without a bounds
  // check.
  TKind Kind = tkEnd;
  std::string Text;
};

// Splits the query into words, numbers, quoted texts and symbols; nullopt on a stray
// character or an unterminated text.
std::optional<std::vector<TToken>> Tokenize(std::string_view s) {
  std::vector<TToken> tokens;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (std::isalpha(c) || c == '_') {
      size_t b = i;
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
      tokens.push_back({TToken::tkWord, std::string(s.substr(b, i - b))});
    } else if (std::isdigit(c) || (c == '-' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      size_t b = i++;
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
      tokens.push_back({TToken::tkNumber, std::string(s.substr(b, i - b))});
    } else if (c == '\'' || c == '"') {
      std::string text;
      ++i;
      while (i < s.size() && s[i] != static_cast<char>(c)) {
        // A backslash makes the next character literal, so 'it\'s' reads as it's.
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        text += s[i++];
      }
      // Input that ends inside a quoted text rejects the whole query.
      if (i >= s.size()) return std::nullopt;
      ++i;
      tokens.push_back({TToken::tkString, text});
    } else {
      std::string two(s.substr(i, 2));
      // Two-character operators are tried first, so ">=" is not split into ">" and "=". At the
      // last character, substr returns a single character.
      if (two == ">=" || two == "<=" || two == "<>" || two == "!=") {
        tokens.push_back({TToken::tkSymbol, two});
        i += 2;
      } else if (std::string_view("=<>(),*").find(static_cast<char>(c)) != std::string_view::npos) {
        tokens.push_back({TToken::tkSymbol, std::string(1, static_cast<char>(c))});
        ++i;
      } else {
        return std::nullopt;
      }
    }
  }
  tokens.push_back({TToken::tkEnd, ""});
  return tokens;
}

class TParser {
 public:
  explicit TParser(std::vector<TToken> t) : FTokens(std::move(t)) {}

  std::optional<TWqlQuery> Query() {
    TWqlQuery q;
    // Keywords match in any case through AsciiUpper; property and class names are kept as written.
    if (!Keyword("SELECT")) return std::nullopt;
    if (Symbol("*")) {
      q.AllProperties = true;
    } else {
      do {
        if (Peek().Kind != TToken::tkWord) return std::nullopt;
        q.Properties.push_back(Next().Text);
      } while (Symbol(","));
    }
    // The class is any word here; RunWql rejects a class that no provider knows.
    if (!Keyword("FROM") || Peek().Kind != TToken::tkWord) return std::nullopt;
    q.ClassName = Next().Text;
    if (Keyword("WHERE")) {
      q.Where = Or();
      if (!q.Where) return std::nullopt;
    }
    // Any token left over after a complete query rejects it.
    if (Peek().Kind != TToken::tkEnd) return std::nullopt;
    return q;
  }

 private:
  // Deep nesting is refused rather than followed: a query is outside input.
  static constexpr int kMaxDepth = 64;

  const TToken& Peek() const { return FTokens[FPos]; }
  // Next never moves past the final tkEnd token, so repeated reads at the end keep returning it.
  const TToken& Next() { return FTokens[FPos < FTokens.size() - 1 ? FPos++ : FPos]; }
  bool Keyword(const char* word) {
    if (Peek().Kind == TToken::tkWord && AsciiUpper(Peek().Text) == word) return ++FPos, true;
    return false;
  }
  bool Symbol(const char* sym) {
    if (Peek().Kind == TToken::tkSymbol && Peek().Text == sym) return ++FPos, true;
    return false;
  }

  std::optional<TWqlCondition> Or() { return Chain(TWqlCondition::wcOr, "OR"); }
  std::optional<TWqlCondition> And() { return Chain(TWqlCondition::wcAnd, "AND"); }

  // OR chains are built from AND chains and AND chains from Unary, so AND binds tighter: "a=1 OR
  // b=2 AND c=3" becomes Or[a=1, And[b=2, c=3]]. Each parenthesised level passes through both
  // chains and adds 2 to FDepth, as does the top level, so at most (64 - 2) / 2 = 31 nested
  // parentheses are accepted.
  std::optional<TWqlCondition> Chain(TWqlCondition::TKind kind, const char* word) {
    if (++FDepth > kMaxDepth) return std::nullopt;
    auto first = kind == TWqlCondition::wcOr ? And() : Unary();
    if (!first) return std::nullopt;
    TWqlCondition node;
    node.Kind = kind;
    node.Children.push_back(std::move(*first));
    while (Keyword(word)) {
      auto next = kind == TWqlCondition::wcOr ? And() : Unary();
      if (!next) return std::nullopt;
      node.Children.push_back(std::move(*next));
    }
    --FDepth;
    // A chain with one member collapses to that member, so no one-child AND or OR nodes remain.
    if (node.Children.size() == 1) return std::move(node.Children.front());
    return node;
  }

  std::optional<TWqlCondition> Unary() {
    if (Keyword("NOT")) {
      // Each NOT also counts towards the depth limit.
      if (++FDepth > kMaxDepth) return std::nullopt;
      auto inner = Unary();
      --FDepth;
      if (!inner) return std::nullopt;
      TWqlCondition node;
      node.Kind = TWqlCondition::wcNot;
      node.Children.push_back(std::move(*inner));
      return node;
    }
    if (Symbol("(")) {
      auto inner = Or();
      if (!inner || !Symbol(")")) return std::nullopt;
      return inner;
    }
    if (Peek().Kind != TToken::tkWord) return std::nullopt;
    TWqlCondition node;
    node.Property = Next().Text;
    if (Peek().Kind != TToken::tkSymbol) return std::nullopt;
    node.Op = Next().Text;
    // "!=" is stored as "<>", so later code handles only six operators.
    if (node.Op == "!=") node.Op = "<>";
    if (node.Op != "=" && node.Op != "<>" && node.Op != "<" && node.Op != "<=" && node.Op != ">" &&
        node.Op != ">=")
      return std::nullopt;
    // If the operator was the last token, Next returns tkEnd, which falls to the rejecting branch.
    const TToken& lit = Next();
    if (lit.Kind == TToken::tkNumber) {
      try {
        // An integer outside the int64 range makes std::stoll throw, which rejects the query.
        node.Literal = TWmiValue::Of(std::stoll(lit.Text));
      } catch (...) {
        return std::nullopt;
      }
    } else if (lit.Kind == TToken::tkString) {
      node.Literal = TWmiValue::OfText(lit.Text);
    } else if (lit.Kind == TToken::tkWord && (AsciiUpper(lit.Text) == "TRUE" || AsciiUpper(lit.Text) == "FALSE")) {
      node.Literal = TWmiValue::OfBool(AsciiUpper(lit.Text) == "TRUE");
    } else {
      return std::nullopt;
    }
    return node;
  }

  std::vector<TToken> FTokens;
  size_t FPos = 0;
  int FDepth = 0;
};

// The lookup ignores case. realName receives the spelling used in the object, so results carry the
// class's own property names.
const TWmiValue* FindProperty(const TWmiObject& obj, const std::string& name, std::string* realName = nullptr) {
  std::string upper = AsciiUpper(name);
  for (const auto& [key, value] : obj)
    if (AsciiUpper(key) == upper) {
      if (realName) *realName = key;
      return &value;
    }
  return nullptr;
}

template <typename T>
bool CompareWith(const T& a, const T& b, const std::string& op) {
  if (op == "=") return a == b;
  if (op == "<>") return a != b;
  if (op == "<") return a < b;
  if (op == "<=") return a <= b;
  if (op == ">") return a > b;
  // Any other operator falls through to ">="; the parser passes only the six it accepts.
  return a >= b;
}

bool Compare(const TWmiValue& v, const std::string& op, const TWmiValue& lit) {
  // A null property matches no comparison, as in WMI.
  if (v.IsNull()) return false;
  if (v.Kind == TWmiValue::wvInt || v.Kind == TWmiValue::wvBool) {
    // Booleans compare as 0 and 1, so NetEnabled = TRUE and NetEnabled = 1 both match an enabled
    // adapter.
    int64_t left = v.Kind == TWmiValue::wvInt ? v.Int : v.Bool;
    int64_t right = 0;
    if (lit.Kind == TWmiValue::wvInt) right = lit.Int;
    else if (lit.Kind == TWmiValue::wvBool) right = lit.Bool;
    else {
      try {
        // A text literal against a number must parse as an integer; "5" matches 5, and "abc"
        // matches nothing.
        right = std::stoll(lit.Text);
      } catch (...) {
        return false;
      }
    }
    return CompareWith(left, right, op);
  }
  // Texts compare case-insensitively and lexicographically, so "10" < "9". A numeric literal is
  // compared as its decimal text.
  if (v.Kind == TWmiValue::wvText) return CompareWith(AsciiUpper(v.Text), AsciiUpper(lit.AsText()), op);
  return false;  // arrays are not comparable in WQL
}

bool Matches(const TWqlCondition& c, const TWmiObject& obj) {
  switch (c.Kind) {
    case TWqlCondition::wcCompare: {
      const TWmiValue* v = FindProperty(obj, c.Property);
      // A property missing from the object fails the comparison, so under NOT such an object
      // matches.
      return v && Compare(*v, c.Op, c.Literal);
    }
    case TWqlCondition::wcAnd:
      for (const auto& child : c.Children)
        if (!Matches(child, obj)) return false;
      return true;
    case TWqlCondition::wcOr:
      for (const auto& child : c.Children)
        if (Matches(child, obj)) return true;
      return false;
    case TWqlCondition::wcNot:
      // A NOT node has exactly one child, as built by Unary.
      return !Matches(c.Children.front(), obj);
  }
  return false;
}

// Only comparison leaves name properties; AND, OR and NOT nodes are checked through their
// children.
bool NamesKnownProperties(const TWqlCondition& c, const TWmiObject& sample) {
  if (c.Kind == TWqlCondition::wcCompare) return FindProperty(sample, c.Property) != nullptr;
  for (const auto& child : c.Children)
    if (!NamesKnownProperties(child, sample)) return false;
  return true;
}

}  // namespace

std::optional<TWqlQuery> ParseWql(std::string_view sql) {
  auto tokens = Tokenize(sql);
  if (!tokens) return std::nullopt;
  return TParser(std::move(*tokens)).Query();
}

std::optional<std::vector<TWmiObject>> RunWql(std::string_view sql, const TSysInfo& info) {
  auto query = ParseWql(sql);
  if (!query) return std::nullopt;
  // The class is resolved before the name checks, so an unknown class fails first.
  auto objects = WmiClassObjects(query->ClassName, info);
  if (!objects) return std::nullopt;
  // The property names are checked against the class schema, also when no object exists.
  auto schema = WmiClassProperties(query->ClassName);
  TWmiObject sample;
  // The sample holds the schema names with null values, so names can be validated even when the
  // class has no objects.
  if (schema)
    for (const auto& name : *schema) sample.emplace_back(name, TWmiValue::Null());
  for (const auto& p : query->Properties)
    if (!FindProperty(sample, p)) return std::nullopt;
  if (query->Where && !NamesKnownProperties(*query->Where, sample)) return std::nullopt;

  std::vector<TWmiObject> result;
  for (const auto& obj : *objects) {
    // Filtering happens before projection, so WHERE may use a property that is not selected.
    if (query->Where && !Matches(*query->Where, obj)) continue;
    if (query->AllProperties) {
      // With "*" the object is returned whole, in the provider's property order.
      result.push_back(obj);
      continue;
    }
    TWmiObject selected;
    for (const auto& p : query->Properties) {
      std::string realName;
      const TWmiValue* v = FindProperty(obj, p, &realName);
      // A property named twice in the list is returned once, as WMI does.
      if (v && !FindProperty(selected, realName)) selected.emplace_back(realName, *v);
    }
    // Each matching object yields exactly one entry, in the provider's order.
    result.push_back(std::move(selected));
  }
  return result;
}

}  // namespace vq
