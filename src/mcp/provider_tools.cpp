/*
 * Builds the tools that add and remove a provider, and keeps the secrets of a subscription link
 * out of the label and the error text. A link is cut into its parts once, by one parser; the label
 * takes the host from them, and the redaction takes the pieces to hide. Each run first checks its
 * arguments, then hands the real work to the gate as a callback, and builds its answer only once
 * the gate reports success. The runs keep their own copy of the host's hooks but only a reference
 * to the gate, so the gate must outlive the tools.
 */
#include "mcp/provider_tools.h"

#include "base/strings.h"
#include "i18n/i18n.h"
#include "mcp/args.h"

namespace zorel::mcp {

namespace {

// The parts of a link scheme://[user@]host[/path][?query][#fragment]; ok false when the text
// is no such link.
struct LinkParts {
  bool ok = false;
  std::string scheme, user, host, path, query;
};

LinkParts Split(std::string_view s) {
  LinkParts p;
  // A text with no "://", or with nothing before it, comes back with ok false and all parts empty.
  size_t sep = s.find("://");
  if (sep == std::string_view::npos || sep == 0) return p;
  p.scheme = std::string(s.substr(0, sep));
  std::string_view rest = s.substr(sep + 3);
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  // The last '@' ends the user part, so a password that itself contains '@' stays whole in user
  // and no piece of it ends up in host.
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    p.user = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  p.host = std::string(authority);
  if (end != std::string_view::npos) {
    std::string_view tail = rest.substr(end);
    // The fragment goes first, so a '?' inside it isn't taken for the start of a query.
    if (size_t h = tail.find('#'); h != std::string_view::npos) tail = tail.substr(0, h);
    size_t q = tail.find('?');
    p.path = std::string(tail.substr(0, q));
    if (q != std::string_view::npos) p.query = std::string(tail.substr(q + 1));
  }
  p.ok = true;
  return p;
}

}  // namespace

std::string sourceHost(std::string_view source) {
  LinkParts p = Split(source);
  if (!p.ok) return "?";
  std::string scheme = AsciiLower(p.scheme);
  // Only a web link's host is shown. For other schemes that part may be the node's own encoded
  // data, so the label is just the scheme, such as "ss link".
  if ((scheme == "http" || scheme == "https") && !p.host.empty()) return p.host;
  return p.scheme + " link";
}

std::string redactSource(std::string_view text, std::string_view source) {
  std::string out(text);
  // The whole source must go before its parts: once a part were replaced, the full text would no
  // longer match. The parts then catch errors that quote only a piece: with path "/sub" and query
  // "token=abc", "GET /sub?token=abc failed" becomes "GET /…?… failed".
  out = ReplaceAll(out, source, "…");
  LinkParts p = Split(source);
  if (!p.ok) return out;
  if (!p.query.empty()) out = ReplaceAll(out, p.query, "…");
  // A path of "/" is left alone, as replacing it would rewrite every slash in the message.
  if (!p.path.empty() && p.path != "/") out = ReplaceAll(out, p.path, "/…");
  // A user part holds a password as often as a token does.
  if (!p.user.empty()) out = ReplaceAll(out, p.user + "@", "…@");
  return out;
}

std::vector<Tool> providerTools(Gate& gate, const ProviderHost& host) {
  std::vector<Tool> tools;
  // One missing hook gives an empty list, which lets the runs below call the hooks without testing
  // them.
  if (!host.providers || !host.view || !host.addSource || !host.addFile || !host.remove) return tools;

  auto prop = [](std::string_view description) {
    Json p = Json::object();
    p["type"] = "string";
    p["description"] = std::string(description);
    return p;
  };

  Tool add;
  add.Name = "provider_add";
  add.Title = "Add a provider";
  add.Description =
      "Adds a provider: a subscription URL or a node link (source), or a file on the machine Zorel runs on (file, an "
      "absolute path; not over HTTP, where that machine's files are not yours). A subscription link is the user's: "
      "ask them for it and never invent one. Its URL holds a token: the answer and any error name it by its host "
      "only, and so should you.";
  add.Input = ObjectSchema(Json{{"source", prop("A subscription URL or a node link.")}, {"file", prop("An absolute path.")}});
  add.Run = [&gate, host](const Context& ctx, Session& sess, const Json& args) -> zorel::Result<ToolValue> {
    std::string source, file;
    if (auto st = Args(args).Field("source", &source).Field("file", &file).Decode(); !st) return Fail(st.error());
    // The two sides are equal when both arguments are empty and also when both are given, so
    // exactly one passes.
    if (source.empty() == file.empty()) return Fail("give source or file");
    if (!file.empty() && sess.Flag("remote"))
      return Fail(i18n::T("通过 HTTP 连接时不能添加 Zorel 所在机器上的文件：请用订阅链接或节点链接（source）",
                          "Over HTTP, a file on the machine Zorel runs on can't be added: give a subscription URL or a "
                          "node link (source)"));
    std::string label = file.empty() ? sourceHost(source) : file;
    Json view;
    auto st = gate.change(
        ctx, &sess, "添加 Provider", "Add Provider",
        [&]() -> Status {
          auto r = file.empty() ? host.addSource(ctx, source) : host.addFile(ctx, file);
          if (!r) {
            if (file.empty()) {
              const Error& e = r.error();
              // Only the wording changes; the system error and the kind are carried over for
              // callers that test them.
              return Fail(Error(redactSource(e.message(), source), e.sys(), e.kind()));
            }
            return Fail(r.error());
          }
          view = *r;
          return Ok();
        },
        label);
    if (!st) return Fail(st.error());
    Json out = Json::object();
    out["provider"] = view;
    return ToolValue(out);
  };
  tools.push_back(std::move(add));

  Tool rm;
  rm.Name = "provider_remove";
  rm.Title = "Remove a provider";
  rm.Description =
      "Removes a provider, by id or name (list_providers), and its nodes with it: a route that used one of them moves "
      "to another node, and with no provider left there is no node to use.";
  rm.Destructive = true;
  rm.Input = ObjectSchema(Json{{"id", prop("A provider's id or name.")}}, {"id"});
  rm.Run = [&gate, host](const Context& ctx, Session& sess, const Json& args) -> zorel::Result<ToolValue> {
    std::string id;
    if (auto st = Args(args).Field("id", &id).Decode(); !st) return Fail(st.error());
    auto p = findProvider(host.providers(), id);
    if (!p) return Fail(p.error());
    // Taken before the removal, since afterwards there is no stored provider left to describe.
    Json view = host.view(p->id);
    auto st = gate.change(ctx, &sess, "删除 Provider", "Remove Provider", [&] { return host.remove(p->id); }, p->name);
    if (!st) return Fail(st.error());
    Json out = Json::object();
    out["removed"] = view;
    return ToolValue(out);
  };
  tools.push_back(std::move(rm));
  return tools;
}

}  // namespace zorel::mcp
