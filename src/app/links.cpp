#include "app/links.h"

#include "app/agent_hosts.h"
#include "app/app.h"
#include "base/format.h"
#include "base/log.h"
#include "i18n/i18n.h"
#include "mcp/provider_tools.h"
#include "nearby/link.h"
#include "provider/addlink.h"
#include "provider/url.h"
#include "skingallery/link.h"

namespace zorel::app {

using i18n::T;

namespace {

// Text from a link for the log: printable ASCII only, and not too much of it.
std::string ForLog(std::string_view s) {
  std::string out;
  for (unsigned char c : s.substr(0, 200)) out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

void App::onOpenURL(const std::string& text) {
  if (leaving_.load() || isQuitting()) return;
  if (auto [id, ok] = skingallery::skinLinkID(text); ok) {
    Logf("link: open skin %s", ForLog(id));
    if (fe_->hasUI()) fe_->openSkinLink(id);
    return;
  }
  if (auto send = nearby::ParseLink(text)) {
    Logf("link: send to the Zorel at %s", send->addr);
    showWindow();
    if (fe_->hasUI()) fe_->openNearbyLink(send->addr, send->key);
    return;
  }
  auto add = provider::ParseAddLink(text);
  if (add)
    Logf("link: add a subscription from %s", ForLog(add->Host));
  else
    Logf("link: %s", add.error().message());
  showWindow();
  if (fe_->hasUI()) fe_->askLink(add ? add->URL : "", add ? add->Host : "", add ? "" : add.error().message());
}

Result<std::string> addLinkedProvider(App& a, const std::string& url) {
  // The address is the one ParseAddLink took from the link (https, no user name). The add has
  // a context of its own: closing the dialog does not stop it; quitting does.
  auto view = providerHost(a).addSource(a.lifetime(), url);
  if (!view) return Fail(view.error());
  return Sprintf(T("已添加 %s", "Added %s"), GetString(*view, "name"));
}

std::string linkWhere(const std::string& url) {
  auto u = provider::ParseURL(url);
  if (!u) return {};
  std::string path = u->rawPath.empty() ? provider::EscapePath(u->path) : u->rawPath;
  if (path.ends_with("/")) path.pop_back();
  return u->host + path;
}

}  // namespace zorel::app
