/*
 * Turns JSON text into the two value forms, converts between them and writes either back as
 * compact text. Parsing runs on SAX events: a builder grows a Document that keeps text order and
 * repeated keys, and parse_json then folds it into a sorted Json. The depth bound is enforced
 * while the builder runs, so the recursive to_value that follows in parse_json meets only bounded
 * nesting. Parse failures come back as the error text of std::expected.
 */
#include "model/json.hpp"

#include <cmath>
#include <vector>

namespace qv {
namespace {

// The document's object type is a vector of pairs underneath; appending to
// that vector directly is how a repeated key is kept instead of merged.
using DocObject = Document::object_t;
using DocMembers = DocObject::Container;

// Builds a Document from SAX events, iteratively (no recursion on the input's
// nesting), with a nesting bound.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(int max_depth) : max_depth_(max_depth) {}

  bool null() { return put(Document(nullptr)); }
  bool boolean(bool v) { return put(Document(v)); }
  bool number_integer(Document::number_integer_t v) {
    // The lexer reports every number written with a leading "-" here; the
    // only such value that is not negative is "-0", which is a float.
    if (v == 0) return put(Document(-0.0));
    return put(Document(v));
  }
  bool number_unsigned(Document::number_unsigned_t v) { return put(Document(v)); }
  bool number_float(Document::number_float_t v, const std::string&) {
    if (!std::isfinite(v)) {
      error_ = "number out of range";
      return false;
    }
    return put(Document(v));
  }
  bool string(std::string& v) { return put(Document(std::move(v))); }
  bool binary(Document::binary_t&) {
    error_ = "unexpected binary value";
    return false;
  }
  bool start_object(std::size_t) { return open(Document(Document::value_t::object)); }
  // Held until the value arrives. open() places a container before that container's own keys come,
  // so an inner key cannot overwrite the outer one.
  bool key(std::string& k) {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(Document(Document::value_t::array)); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    return false;
  }

  Document take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  // The stack size is the number of containers already open: with a bound of 127, the 127th sees
  // 126 and passes, and the 128th sees 127 and stops the parse.
  bool open(Document value) {
    if (static_cast<int>(stack_.size()) >= max_depth_) {
      error_ = "recursion limit exceeded";
      return false;
    }
    Document* placed = place(std::move(value));
    stack_.push_back(placed);
    return true;
  }
  bool put(Document value) {
    place(std::move(value));
    return true;
  }
  // Moves the value into the innermost open container, or into the root, and returns its address
  // there. Appending may reallocate that container's storage, but stack_ holds no pointer to its
  // elements at that moment, because a child is popped before its next sibling is placed.
  Document* place(Document value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Document* parent = stack_.back();
    if (parent->is_array()) {
      parent->get_ref<Document::array_t&>().push_back(std::move(value));
      return &parent->get_ref<Document::array_t&>().back();
    }
    auto& members = static_cast<DocMembers&>(parent->get_ref<DocObject&>());
    members.emplace_back(std::move(pending_key_), std::move(value));
    return &members.back().second;
  }

  int max_depth_;
  Document root_;
  // Open containers, outermost first, as pointers into root_; copying or moving the builder in
  // mid-parse would leave them pointing into the old one.
  std::vector<Document*> stack_;
  std::string pending_key_;
  std::string error_;
};

std::expected<Document, std::string> parse_with_depth(std::string_view text, int max_depth) {
  DocumentBuilder builder(max_depth);
  bool ok = false;
  try {
    ok = Document::sax_parse(text.begin(), text.end(), &builder,
                             nlohmann::detail::input_format_t::json,
                             /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception& ex) {
    return std::unexpected(std::string(ex.what()));
  }
  if (!ok) {
    return std::unexpected(builder.error().empty() ? std::string("malformed JSON")
                                                   : builder.error());
  }
  return builder.take();
}

// Far deeper than any record reads, yet bounded: the document is destroyed
// and converted with recursion on some paths, so its depth must stay finite.
constexpr int kDocumentNestingBound = 1024;

}  // namespace

std::expected<Json, std::string> parse_json(std::string_view text) {
  auto doc = parse_with_depth(text, kMaxNesting);
  if (!doc) return std::unexpected(doc.error());
  return to_value(*doc);
}

std::expected<Document, std::string> parse_document(std::string_view text) {
  return parse_with_depth(text, kDocumentNestingBound);
}

// Recurses once per nesting level. {"b":1,"a":2,"b":3} becomes {"a":2,"b":3}, since the loop walks
// the stored pairs in text order and assigns by key.
Json to_value(const Document& doc) {
  switch (doc.type()) {
    case Document::value_t::object: {
      Json out = Json::object();
      for (const auto& [k, v] : static_cast<const DocMembers&>(doc.get_ref<const DocObject&>())) {
        out[k] = to_value(v);  // a later repeat replaces the earlier value
      }
      return out;
    }
    case Document::value_t::array: {
      Json out = Json::array();
      for (const auto& v : doc) out.push_back(to_value(v));
      return out;
    }
    case Document::value_t::string:
      return doc.get_ref<const std::string&>();
    case Document::value_t::boolean:
      return doc.get<bool>();
    // Signed and unsigned keep their own type because the record readers test which one they have:
    // 5 parses as unsigned, -5 as signed.
    case Document::value_t::number_integer:
      return doc.get<Document::number_integer_t>();
    case Document::value_t::number_unsigned:
      return doc.get<Document::number_unsigned_t>();
    case Document::value_t::number_float:
      return doc.get<Document::number_float_t>();
    default:
      return nullptr;
  }
}

Document to_document(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      Document out = Document::object();
      // Keys in a Json are already unique, so pairs go straight onto the vector without a search
      // for an equal key.
      auto& members = static_cast<DocMembers&>(out.get_ref<DocObject&>());
      for (const auto& [k, v] : value.items()) members.emplace_back(k, to_document(v));
      return out;
    }
    case Json::value_t::array: {
      Document out = Document::array();
      for (const auto& v : value) out.push_back(to_document(v));
      return out;
    }
    case Json::value_t::string:
      return value.get_ref<const std::string&>();
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<Json::number_integer_t>();
    case Json::value_t::number_unsigned:
      return value.get<Json::number_unsigned_t>();
    case Json::value_t::number_float:
      return value.get<Json::number_float_t>();
    default:
      return nullptr;
  }
}

std::string write_json(const Json& value) {
  // The -1 gives one line without spaces, false leaves non-ASCII characters unescaped, and replace
  // puts U+FFFD where the default handler would throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string write_json(const Document& doc) {
  return doc.dump(-1, ' ', false, Document::error_handler_t::replace);
}

int nesting_depth(const Document& doc) {
  // Iterative, so that a hostile depth cannot exhaust the stack here.
  int deepest = 0;
  // Each entry pairs a node with the number of containers around it. For [[1],2] the root gives 1,
  // the inner array gives 2, and the scalars are skipped.
  std::vector<std::pair<const Document*, int>> todo{{&doc, 0}};
  while (!todo.empty()) {
    // Copied out, not referenced, because pop_back and the later appends would invalidate a
    // reference into the vector.
    auto [node, depth] = todo.back();
    todo.pop_back();
    if (!node->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    if (node->is_array()) {
      for (const auto& child : *node) todo.emplace_back(&child, depth + 1);
    } else {
      for (const auto& [k, child] :
           static_cast<const DocMembers&>(node->get_ref<const DocObject&>())) {
        todo.emplace_back(&child, depth + 1);
      }
    }
  }
  return deepest;
}

}  // namespace qv
