/*
 * Turns what a user pastes, scans or picks as a file into a stored Provider. Text is first
 * unwrapped from a client's import link, then sorted into subscription, share links or config; for
 * a subscription the body is downloaded before it can be checked. Both ways of adding run their
 * checks before create, so refused input never becomes a record. The limit on the total also
 * counts what is already stored, composites aside.
 */
#include <algorithm>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "provider/detect.h"
#include "provider/download.h"
#include "provider/nodes.h"
#include "provider/store.h"
#include "provider/text.h"
#include "provider/url.h"

namespace zorel::provider {

std::string Unwrap(std::string_view text) {
  auto u = ParseURL(text);
  if (!u) return std::string(text);
  static const std::vector<std::string_view> clients = {"clash", "stash", "clashx", "mihomo", "clashmi", "flclash", "clash-meta"};
  if (std::find(clients.begin(), clients.end(), u->scheme) != clients.end()) {
    auto v = ParseQuery(u->rawQuery).Get("url");
    if (!v || v->empty()) return std::string(text);
    return *v;
  }
  if (u->scheme == "sub") {
    if (text.size() < 6) return std::string(text);
    std::string_view rest = text.substr(6);
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    rest = rest.substr(0, rest.find('#'));
    // The alphabet and padding aren't known beforehand, so each variant is tried. A decoding
    // counts only if it yields a web address, as the wrong variant may still decode to something.
    for (B64 a : {B64::kStd, B64::kRawStd, B64::kURL, B64::kRawURL}) {
      auto d = DecodeBase64(rest, a);
      if (!d) continue;
      std::string_view t = TrimSpace(*d);
      if (t.starts_with("http://") || t.starts_with("https://")) return std::string(t);
    }
    return std::string(text);
  }
  return std::string(text);
}

Result<std::string> Detect(std::string_view text) {
  std::string s = Unwrap(TrimSpace(text));
  if (s.empty()) return Fail(i18n::T("内容为空", "The content is empty"));
  std::string_view first = TrimSpace(std::string_view(s).substr(0, s.find('\n')));
  // A web address is a subscription only when it stands alone; with more lines below it, the text
  // goes on to the link and config tests.
  if (s.find('\n') == std::string::npos) {
    auto u = ParseURL(first);
    if (u && (u->scheme == "http" || u->scheme == "https")) return std::string(kSubscription);
  }
  if (hasLinkScheme(first)) return std::string(kLink);
  if (s.find("proxies:") != std::string::npos || s.find("proxy-providers:") != std::string::npos) return std::string(kFile);
  return Fail(i18n::T("无法识别：请粘贴订阅链接、节点链接或 Clash 配置", "Not recognized: paste a subscription link, node links or a Clash config"));
}

Status looksLikeNodes(std::string_view content) {
  std::string_view text = TrimSpace(content);
  if (text.empty()) return Fail(i18n::T("内容为空", "The content is empty"));
  // The configuration is read as stored (less any leading space, which YAML would take as
  // indentation; space at the end changes no count): adding the file reads its facts and
  // node lists from this same reading.
  std::string_view stored = content.substr(static_cast<size_t>(text.data() - content.data()));
  // This has to come before the search for "proxies:" below, which a commented-out "# proxies:"
  // would satisfy too.
  if (auto st = noNodes(stored); !st) return st;
  if (text.find("proxies:") != std::string_view::npos || text.find("proxy-providers:") != std::string_view::npos) return {};
  if (hasLinkScheme(text)) return {};
  // A Base64 list may be broken over lines, so white space is taken out first. The first variant
  // that decodes settles the matter, whether or not links are found in it.
  std::string packed = StripSpace(text);
  for (B64 a : {B64::kStd, B64::kRawStd}) {
    auto d = DecodeBase64(packed, a);
    if (d) {
      if (d->find("://") != std::string::npos) return {};
      break;
    }
  }
  // Sixteen bytes are enough to hold either prefix, and a large page need not be lower-cased
  // whole.
  std::string lower = AsciiLower(text.substr(0, 16));
  if (lower.starts_with("<!doctype") || lower.starts_with("<html"))
    return Fail(i18n::T("订阅地址返回的是网页，不是节点列表", "The subscription link returned a web page, not a node list"));
  return Fail(i18n::T("没有找到节点：内容既不是 Clash 配置，也不是节点链接或 Base64 订阅",
                      "No nodes found: the content is not a Clash config, node links or a Base64 subscription"));
}

// Fails only for a config with neither nodes nor providers. Text that isn't a config passes, so
// callers can run this before they know what they hold; a config with no proxies but one
// proxy-providers entry passes as well.
Status noNodes(std::string_view content) {
  ConfigNodes c = configNodes(content);
  if (c.isConfig && c.proxies == 0 && c.providers == 0)
    return Fail(i18n::T("这份配置里一个节点都没有：proxies 和 proxy-providers 都是空的，或者还被注释着。先在文件里填上节点或订阅链接，再添加",
                        "This config has no nodes at all: its proxies and proxy-providers are both empty, or still commented out. Put nodes or a subscription link in the file, then add it"));
  return {};
}

std::string linkName(std::string_view text) {
  std::vector<std::string_view> fields = Fields(text);
  if (fields.empty()) return {};
  std::string_view first = fields.front();
  std::string name;
  if (size_t h = first.find('#'); h != std::string_view::npos) {
    if (auto d = PercentDecode(first.substr(h + 1), true)) name = *d;
  }
  if (name.empty()) {
    size_t sep = first.find("://");
    name = AsciiLower(first.substr(0, sep)) + std::string(i18n::T(" 节点", " node"));
  }
  if (fields.size() == 1) return name;
  // The number includes the first link: three links led by "JP" become "JP and 3 nodes in all".
  return Sprintf(i18n::T("%s 等 %d 个节点", "%s and %d nodes in all"), name, fields.size());
}

// Folds the texts of several codes into one. A config is returned at once; otherwise the links,
// without duplicates and one per line, win over subscriptions, of which just the first is
// returned. Codes of no known kind are skipped, so a stray one doesn't spoil the rest.
Result<std::string> FromQR(const std::vector<std::string>& texts) {
  std::vector<std::string> links, subs;
  for (const std::string& raw : texts) {
    std::string text = Unwrap(TrimSpace(raw));
    auto kind = Detect(text);
    if (!kind) continue;
    if (*kind == kFile) return text;
    if (*kind == kLink) {
      for (std::string_view f : Fields(text)) {
        if (!hasLinkScheme(f)) continue;
        if (std::find(links.begin(), links.end(), f) == links.end()) links.emplace_back(f);
      }
    } else if (*kind == kSubscription) {
      if (std::find(subs.begin(), subs.end(), text) == subs.end()) subs.push_back(text);
    }
  }
  if (!links.empty()) {
    std::string out;
    for (size_t i = 0; i < links.size(); i++) out += (i ? "\n" : "") + links[i];
    return out;
  }
  if (!subs.empty()) return subs.front();
  if (texts.empty()) return Fail(i18n::T("没有找到二维码", "No QR code found"));
  return Fail(i18n::T("二维码里不是订阅链接或节点链接", "The QR code holds no subscription or node link"));
}

namespace {

// The error kind lets a caller recognize this refusal without reading the translated message.
Status TooManyInOne() {
  return Fail(Error(Sprintf(i18n::T("节点太多：一个 Provider 最多只能有 %d 个节点，这份超过了",
                                    "Too many nodes: a Provider can hold at most %d nodes, and this one has more"),
                            kMaxNodes),
                    0, kKindTooMany));
}

Status TooManyInAll() {
  return Fail(Error(Sprintf(i18n::T("节点太多：所有 Provider 加起来最多只能有 %d 个节点，加上这份就超过了",
                                    "Too many nodes: all Providers together can hold at most %d nodes, and this one would take them past it"),
                            kMaxAllNodes),
                    0, kKindTooMany));
}

}  // namespace

// Checks content as the file that provider id would have. Its stored nodes are left out of the sum
// because content replaces them: with 300 and 200 nodes stored, 250 new ones for the second make
// 550, not 750. An empty id is for a new provider. Providers that are turned off count too.
Status Store::vetSize(std::string_view id, std::string_view content) const {
  size_t mine = countNodes(content, kMaxNodes);
  if (mine > kMaxNodes) return TooManyInOne();
  size_t all = mine;
  for (const Provider& p : List()) {
    // A composite's file is a copy of its landing provider's, which is counted already.
    if (p.ID == id || p.Kind == kComposite) continue;
    auto data = Content(p.ID);
    // A file that can't be read adds nothing to the sum and doesn't block the check.
    if (!data) continue;
    all += countNodes(*data, kMaxAllNodes);
    if (all > kMaxAllNodes) break;
  }
  if (all > kMaxAllNodes) return TooManyInAll();
  return {};
}

// Applies the same two limits to a whole set of records at once, with contents taken from the
// table and not from the store. A record without an entry in the table counts as zero.
Status VetSizes(const std::vector<Provider>& records, const ContentTable& contents) {
  size_t all = 0;
  for (const Provider& p : records) {
    if (p.Kind == kComposite) continue;
    auto it = contents.find(p.ID);
    if (it == contents.end()) continue;
    size_t n = countNodes(it->second, kMaxNodes);
    if (n > kMaxNodes) return TooManyInOne();
    all += n;
    if (all > kMaxAllNodes) return TooManyInAll();
  }
  return {};
}

Result<Provider> Store::Add(const Context& ctx, HttpClient& client, std::string_view raw) {
  std::string text = Unwrap(TrimSpace(raw));
  auto kind = Detect(text);
  if (!kind) return Fail(kind.error());
  Provider rec;
  rec.Kind = *kind;
  rec.Enabled = true;
  std::string content;
  // Pasted links and configs are their own content and can be counted now. A subscription's text
  // is only its address, so its body is counted after the download.
  if (*kind != kSubscription) {
    if (auto st = vetSize("", text); !st) return Fail(st.error());
  }
  if (*kind == kFile) {
    if (auto st = noNodes(text); !st) return Fail(st.error());
    rec.Name = unusedName(i18n::T("粘贴的配置", "Pasted config"));
    content = text;
  } else if (*kind == kLink) {
    rec.Name = linkName(text);
    content = text;
  } else {
    auto d = fetch(ctx, client, text, userAgentValue());
    if (!d) return Fail(d.error());
    if (auto st = vetSize("", d->body); !st) return Fail(st.error());
    if (auto st = looksLikeNodes(d->body); !st) return Fail(st.error());
    rec.Source = text;
    rec.Usage = d->usage;
    rec.Site = d->site;
    rec.AutoUpdate = 12;
    rec.Name = d->filename;
    // Without a file name from the download, the provider is named after the host in its address.
    if (rec.Name.empty()) {
      auto u = ParseURL(text);
      rec.Name = u ? u->host : std::string();
    }
    content = std::move(d->body);
  }
  return create(content, std::move(rec)).result();
}

// Two failures get messages of their own, for size and for the type of file; other errors are
// handed on as they are.
Result<std::string> readSourceFile(const std::string& path, const Context* ctx) {
  // Only a regular file (a FIFO or a device would block or never end), and no more of it
  // than a download may bring.
  auto data = ReadRegularFile(path, kMaxBody, ctx);
  if (data) return data;
  if (data.error().Is(kKindTooLarge))
    return Fail(Error(std::string(i18n::T("内容超过 32 MiB 上限", "the content is over the 32 MiB limit")), 0, "toolarge"));
  if (data.error().Is(kKindNotRegular))
    return Fail(Error(Sprintf(i18n::T("%s 不是普通文件", "%s is not a regular file"), path), 0, kKindNotRegular));
  return Fail(data.error());
}

Result<Provider> Store::AddFile(const Context& ctx, const std::string& path) {
  auto data = readSourceFile(path, &ctx);
  if (!data) return Fail(data.error());
  if (auto st = vetSize("", *data); !st) return Fail(st.error());
  if (auto st = looksLikeNodes(*data); !st) return Fail(st.error());
  std::string base = BaseName(path);
  // Only the last extension goes: "my.nodes.yaml" is named "my.nodes".
  if (size_t dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
  Provider rec;
  // The kind is file whatever the content is: looksLikeNodes also lets through share links and
  // Base64 lists.
  rec.Kind = std::string(kFile);
  rec.Name = base;
  rec.Source = path;
  rec.Enabled = true;
  return create(*data, std::move(rec)).result();
}

}  // namespace zorel::provider
