/*
 * Builds the note that offers to copy an imported configuration's DNS entries, along with the
 * sentences it shows. The entry names are read from the view's JSON once, when the note is built,
 * and the caller's asking signal then switches the note between its offer and its confirm step.
 * Confirming or cancelling puts the signal back to false. Confirming also runs the app's copy
 * function as the "dns-fill" call, whose result ends in a toast.
 */
#include "ui/pages/routes/dns_fill.h"

#include <QBoxLayout>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/controls/widgets.h"
#include "ui/kit/qt.h"

namespace zorel::ui {

using controls::Button;
using controls::FontSpec;
using controls::MakeText;
using controls::QS;
using i18n::T;

// The separator goes in front of a name once out has text, so {"a", "b"} gives "a, b" in English
// and an empty list gives "".
std::string dnsFillJoin(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : std::string(T("、", ", "))) + n;
  return out;
}

std::string dnsFillConfirm(const std::vector<std::string>& fill) {
  return Sprintf(T("将用这份配置的 %s 替换「设置 › DNS」里对应的几项，其余不动；DNS 模式、监听和劫持仍按 Zorel 的。之后订阅更新不会再改它们。",
                   "The config's %s will replace the same entries in Settings › DNS; nothing else changes, and the DNS "
                   "mode, listener and hijack stay Zorel's. Later updates of the config won't change them."),
                 dnsFillJoin(fill));
}

std::string dnsFillSkipped(const std::vector<std::string>& skipped) {
  if (skipped.empty()) return {};
  // The min keeps the end iterator inside the vector when fewer than four names are skipped.
  std::vector<std::string> first(skipped.begin(), skipped.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(4, skipped.size())));
  std::string names = dnsFillJoin(first);
  if (skipped.size() > 4) names += std::string(T(" 等", " and more"));
  // The count is that of the full list, not of the names spelled out: six skipped entries read as
  // 6, then four names and " and more".
  return Sprintf(T("有 %d 项填不进去，会跳过：%s", "%d entries can't be held and are skipped: %s"),
                 static_cast<int>(skipped.size()), names);
}

std::string dnsFillDone(const std::vector<std::string>& changed) {
  return Sprintf(T("已填入 %s，可以在「设置 › DNS」里修改", "Copied %s; change them in Settings › DNS"), dnsFillJoin(changed));
}

// A view that isn't an object, a missing key and a value that isn't an array each give an empty
// list. The tests run left to right, so the key is looked up after the view is known to hold it.
// Order and duplicates are kept.
std::vector<std::string> dnsFillNames(const Json& im, const char* key) {
  std::vector<std::string> out;
  if (!im.is_object() || !im.contains(key) || !im[key].is_array()) return out;
  for (const auto& x : im[key])
    if (x.is_string()) out.push_back(x.get<std::string>());
  return out;
}

// asking is kept as a raw pointer by the handlers below, so it must outlive the returned widget.
QWidget* ImportedDNSFill(UI& ui, const theme::Pal& p, const Json& im, kit::Signal<bool>* asking, QWidget* parent) {
  std::vector<std::string> fill = dnsFillNames(im, "dnsFill");
  if (fill.empty()) return nullptr;
  std::vector<std::string> skipped = dnsFillNames(im, "dnsSkipped");
  UI* u = &ui;
  // The builder and its handlers run after this function has returned, so they capture a copy of
  // the palette rather than the reference p.
  theme::Pal pc = p;
  auto* w = new QWidget(parent);
  w->setObjectName("dns-fill");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  // The words are those of the language current when the note is built.
  std::string confirm = dnsFillConfirm(fill), skip = dnsFillSkipped(skipped);
  auto* step = kit::Rebuild<bool>(w, [asking] { return asking->Get(); }, [u, pc, asking, confirm, skip](QWidget* at) -> QWidget* {
    // The key function above reads asking with Get, which is what ties the rebuild to it; here the
    // value is just peeked at.
    bool ask = kit::Untracked([&] { return asking->Peek(); });
    auto* s = new QWidget(at);
    if (!ask) {
      auto* row = new QHBoxLayout(s);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(8);
      auto* t = MakeText(s, pc,
                         std::string(T("其中的 DNS 服务器、域名策略和 hosts 可以一次性填进 Zorel 的设置。",
                                       "Its DNS servers, nameserver policy and hosts can be copied into Zorel's settings, once.")),
                         FontSpec{12, 400}, controls::Fixed(pc.mute));
      t->setObjectName("offer");
      t->setWrap(3);
      row->addWidget(t, 1);
      auto* link = controls::Link(s, pc, std::string(T("把其中的 DNS 填入设置…", "Copy its DNS into settings…")),
                                  [asking] { asking->Set(true); });
      link->setObjectName("ask");
      row->addWidget(link, 0, Qt::AlignTop);
      return s;
    }
    auto* c = new QVBoxLayout(s);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(6);
    auto* t = MakeText(s, pc, confirm, FontSpec{12, 400}, controls::Fixed(pc.ink));
    t->setObjectName("confirm");
    t->setWrap(5);
    c->addWidget(t);
    if (!skip.empty()) {
      auto* k = MakeText(s, pc, skip, FontSpec{12, 400}, controls::Fixed(pc.mute));
      k->setObjectName("skipped");
      k->setWrap(2);
      c->addWidget(k);
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* go = controls::MakeButton(s, pc, std::string(T("确认填入", "Copy them")), 0, 28);
    go->setObjectName("fill");
    QObject::connect(go, &QAbstractButton::clicked, go, [u, asking] {
      // The step closes before the copy starts, so the offer is back while the call runs, and also
      // when the app has no copy function.
      asking->Set(false);
      if (!u->app || !u->app->fillImportedDNS) return;
      // The function object is copied, so the work doesn't have to reach through u->app when it
      // runs.
      auto fn = u->app->fillImportedDNS;
      // On success the toast names the entries the call returned, not the list shown in the
      // confirmation.
      u->call<Result<std::vector<std::string>>>(
          "dns-fill", [fn](const Context&) { return fn(); },
          [u](Result<std::vector<std::string>> r) {
            if (!r)
              u->toast(std::string(r.error().message()));
            else
              u->toast(dnsFillDone(*r));  // in the language current now
          });
    });
    row->addWidget(go);
    auto* cancel = controls::Link(s, pc, std::string(T("取消", "Cancel")), [asking] { asking->Set(false); });
    cancel->setObjectName("cancel");
    row->addWidget(cancel);
    row->addStretch(1);
    c->addLayout(row);
    return s;
  });
  col->addWidget(step);
  return w;
}

}  // namespace zorel::ui
