/*
 * Checks a link that asks to add a subscription and takes the address out of it. The action word
 * is found first, then the url parameter is read and tested, and each failure returns at once with
 * a message. Nothing is fetched or stored here.
 */
#include "provider/addlink.h"

#include "base/strings.h"
#include "i18n/i18n.h"
#include "provider/text.h"
#include "provider/url.h"

namespace zorel::provider {

Result<AddLink> ParseAddLink(std::string_view text) {
  auto u = ParseURL(TrimSpace(text));
  if (!u || u->scheme != "zorel") return Fail(i18n::T("这不是 Zorel 的链接", "This isn't a Zorel link"));
  std::string word = u->host;
  if (word.empty()) {
    std::string_view op = u->opaque;
    if (op.starts_with("//")) op.remove_prefix(2);
    word = op;
  }
  if (word.empty()) {
    std::string_view p = u->path;
    while (!p.empty() && p.front() == '/') p.remove_prefix(1);
    while (!p.empty() && p.back() == '/') p.remove_suffix(1);
    word = p;
  }
  if (!word.empty() && word.back() == '/') word.pop_back();
  word = AsciiLower(word);
  if (word == "add-pack")
    return Fail(i18n::T("这个版本的 Zorel 还不能导入服务包", "This version of Zorel can't import service packs yet"));
  if (word != "add-provider")
    return Fail(i18n::T("这个版本的 Zorel 不认得这个链接", "This version of Zorel doesn't know this link"));
  auto malformed = [] { return Fail(i18n::T("链接里的订阅地址写错了", "The subscription address in the link is malformed")); };
  Query q = ParseQuery(u->rawQuery);
  if (q.err) return malformed();
  auto raw = q.Get("url");
  std::string value = raw ? std::string(TrimSpace(*raw)) : std::string();
  if (value.empty()) return Fail(i18n::T("链接里没有订阅地址", "The link has no subscription address"));
  auto target = ParseURL(value);
  if (!target || target->Hostname().empty()) return malformed();
  if (target->scheme != "https")
    return Fail(i18n::T("只接受 https 开头的订阅地址", "Only subscription addresses starting with https are taken"));
  if (target->hasUser)
    return Fail(i18n::T("订阅地址里不能带用户名或密码", "The subscription address can't carry a user name or password"));
  // The ends were trimmed above, so white space found now is inside the address.
  if (value.find_first_of(" \t\r\n") != std::string::npos) return malformed();
  return AddLink{value, AsciiLower(target->Hostname())};
}

}  // namespace zorel::provider
