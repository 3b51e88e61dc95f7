/*
 * Turns libyaml's event stream into the flat arrays of a Doc and answers lookups on them. Nodes
 * get their index when their event arrives, while child lists are written only when a container
 * ends. Until then the children wait in one shared pending list, with a stack of frames marking
 * where each open container's part begins. Aliases resolve to the index of the node already made.
 */
#include "base/yaml_doc.h"

#include <yaml.h>

#include <unordered_map>

namespace zorel::yaml {

namespace {

bool NullText(std::string_view t) { return t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL"; }

// The parser and its current event, freed whatever way the reading ends.
struct Reader {
  yaml_parser_t parser{};
  yaml_event_t event{};
  bool haveEvent = false;
  Reader() { yaml_parser_initialize(&parser); }
  ~Reader() {
    if (haveEvent) yaml_event_delete(&event);
    yaml_parser_delete(&parser);
  }
  // Frees the previous event first, so pointers into it (values, anchor names) die here and must
  // be copied before the next call. After a failed parse haveEvent is false and the destructor
  // frees no event.
  bool next() {
    if (haveEvent) yaml_event_delete(&event);
    haveEvent = yaml_parser_parse(&parser, &event) != 0;
    return haveEvent;
  }
};

std::string_view Anchor(const yaml_char_t* a) {
  return a ? std::string_view(reinterpret_cast<const char*>(a)) : std::string_view();
}

}  // namespace

// The reference points into the Doc, or to a static empty string when there is no text. A null
// keeps its spelling, such as "~".
const std::string& Doc::text(Ref r) const {
  static const std::string empty;
  if (r == kNone) return empty;
  const Node& n = nodes_[r];
  if (n.kind != Kind::kScalar && n.kind != Kind::kNull) return empty;
  return texts_[n.first];
}

size_t Doc::size(Ref r) const {
  if (r == kNone) return 0;
  const Node& n = nodes_[r];
  return n.kind == Kind::kSeq || n.kind == Kind::kMap ? n.count : 0;
}

Doc::Ref Doc::find(Ref map, std::string_view key) const {
  if (!isMap(map)) return kNone;
  size_t n = size(map);
  for (size_t i = 0; i < n; i++) {
    Ref k = this->key(map, i);
    // The kind is checked because text() is empty for a container, which would otherwise match an
    // empty key. The scan is linear, and of duplicate keys the first wins.
    Kind kk = kind(k);
    if ((kk == Kind::kScalar || kk == Kind::kNull) && text(k) == key) return value(map, i);
  }
  return kNone;
}

std::optional<Doc> Doc::Parse(std::string_view text, int maxDepth) {
  Doc d;
  Reader rd;
  yaml_parser_set_input_string(&rd.parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  struct Frame {
    Ref node;
    size_t from;  // where its children start in `pending`
  };
  std::vector<Frame> stack;
  std::vector<Ref> pending;
  std::vector<bool> open;  // by node: a container whose end has not come yet
  std::unordered_map<std::string, Ref> anchors;
  auto place = [&](Ref r) {
    if (stack.empty()) d.root_ = r;
    else pending.push_back(r);
  };
  auto make = [&](Kind k, bool plain, uint32_t first) -> Ref {
    // nodes_ and open grow together, so one Ref indexes both.
    d.nodes_.push_back(Node{k, plain, first, 0});
    open.push_back(k == Kind::kSeq || k == Kind::kMap);
    return static_cast<Ref>(d.nodes_.size() - 1);
  };
  for (;;) {
    if (!rd.next()) return std::nullopt;
    const yaml_event_t& e = rd.event;
    switch (e.type) {
      case YAML_DOCUMENT_END_EVENT:
      case YAML_STREAM_END_EVENT:
        // The first document only.
        return d;
      case YAML_ALIAS_EVENT: {
        d.aliases_ = true;
        auto it = anchors.find(std::string(Anchor(e.data.alias.anchor)));
        // An unknown anchor, or one whose node is still open (a node inside itself), is refused.
        if (it == anchors.end() || open[it->second]) return std::nullopt;
        place(it->second);
        break;
      }
      case YAML_SCALAR_EVENT: {
        std::string_view v(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
        // Quoted or tagged text is not plain, so "null" in quotes stays a scalar.
        bool plain = e.data.scalar.tag == nullptr && e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
        d.texts_.emplace_back(v);
        Ref r = make(plain && NullText(v) ? Kind::kNull : Kind::kScalar, plain, static_cast<uint32_t>(d.texts_.size() - 1));
        // An anchor name set again replaces the earlier one, and later aliases get the newer node.
        if (auto a = Anchor(e.data.scalar.anchor); !a.empty()) anchors[std::string(a)] = r;
        place(r);
        break;
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        if (static_cast<int>(stack.size()) >= maxDepth) return std::nullopt;
        bool map = e.type == YAML_MAPPING_START_EVENT;
        Ref r = make(map ? Kind::kMap : Kind::kSeq, false, 0);
        auto a = Anchor(map ? e.data.mapping_start.anchor : e.data.sequence_start.anchor);
        // Registered before the children arrive, so that an alias inside the container finds it
        // still open and is refused.
        if (!a.empty()) anchors[std::string(a)] = r;
        stack.push_back(Frame{r, pending.size()});
        break;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        if (stack.empty()) return std::nullopt;
        Frame f = stack.back();
        stack.pop_back();
        Node& n = d.nodes_[f.node];
        // A mapping's children alternate key and value, so its count is half of them.
        size_t items = pending.size() - f.from;
        n.first = static_cast<uint32_t>(d.kids_.size());
        n.count = static_cast<uint32_t>(n.kind == Kind::kMap ? items / 2 : items);
        // Inner containers end first and have already moved their children out, which keeps each
        // list contiguous. For [a, [b, c]], b and c take kids_ 0 and 1, then a and the inner
        // sequence take 2 and 3.
        d.kids_.insert(d.kids_.end(), pending.begin() + static_cast<std::ptrdiff_t>(f.from), pending.end());
        pending.resize(f.from);
        open[f.node] = false;
        // Must follow the resize: the finished container now joins the pending children of its
        // parent, or becomes the root.
        place(f.node);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace zorel::yaml
