// The skin gallery's state, its rules and its actions on the skin store.
#include "ui/desktop/settings/gallery.h"

#include <QBuffer>
#include <QFileDialog>
#include <QImageReader>
#include <QTimer>

#include "app/startup.h"
#include "app/snapshot.h"
#include "base/format.h"
#include "i18n/i18n.h"
#include "skingallery/check.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/settings/model.h"
#include "ui/desktop/settings/rows.h"
#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui::setwin {

using skingallery::Entry;
using skingallery::Findings;
using skingallery::Index;

std::chrono::milliseconds gGalleryGuard{35000};

void Gallery::update(const std::function<void(GalleryState&)>& change) {
  st.Update([&](GalleryState& s) { change(s); });
}

Gallery& SkinGallery() {
  static Gallery* g = new Gallery;  // lives as long as the process
  return *g;
}

std::function<std::shared_ptr<skingallery::Store>()>& GalleryStoreHook() {
  static std::function<std::shared_ptr<skingallery::Store>()> hook = [] { return skingallery::skinStoreFor(nullptr); };
  return hook;
}

std::function<Result<std::string>()>& PickSkinFolderHook() {
  static std::function<Result<std::string>()> hook = []() -> Result<std::string> {
    QString dir = QFileDialog::getExistingDirectory(nullptr, QString::fromStdString(Tr("选择皮肤所在的文件夹", "Choose a skin's folder")),
                                                    QString(), QFileDialog::ShowDirsOnly);
    return dir.toStdString();
  };
  return hook;
}

std::string SkinErrText(const Error& e, const Findings& findings) {
  if (e.Is(skingallery::kUnsigned))
    return Tr("皮肤库的签名不对，可能被篡改，没有使用",
              "The gallery's signature doesn't match; it may have been tampered with, and was not used");
  if (e.Is(skingallery::kMismatch)) return Tr("下载的文件和皮肤库登记的不一致", "The download doesn't match what the gallery lists");
  if (e.Is(skingallery::kBuiltin)) return Tr("内置的皮肤不能删除", "A built-in skin can't be removed");
  if (findings.size() == 1) return findings[0].String();
  if (findings.size() > 1)
    return Sprintf(i18n::T("%s（还有 %d 处）", "%s (and %d more)"), findings[0].String(), static_cast<int>(findings.size() - 1));
  return app::firstLine(e.message());
}

std::string RemoveText(bool builtin, const std::string& name, const std::string& version) {
  if (builtin)
    return Sprintf(i18n::T("删除下载的「%s」%s，换回内置的版本", "Deletes the downloaded “%s” %s and goes back to the built-in one"), name,
                   version);
  // "this computer" is "this phone" in the phone editions.
  return Sprintf(app::phoneWording(i18n::T("「%s」会从这台电脑删除，之后可以在皮肤库重新下载",
                                           "“%s” is deleted from this computer; you can download it again from the gallery")),
                 name);
}

std::optional<Entry> GalleryUpdateOf(const std::vector<skingallery::Update>& updates, const std::string& id) {
  for (const auto& u : updates)
    if (u.Entry.ID == id) return u.Entry;
  return std::nullopt;
}

int AskRemove(GalleryState& s, const std::string& id) {
  s.confirm = id;
  return ++s.confSeq;
}

void ConfirmExpired(GalleryState& s, int n) {
  if (s.confSeq == n) s.confirm.clear();
}

int FetchStarted(GalleryState& s) {
  s.loading = true;
  s.err.clear();
  return ++s.loadGen;
}

bool FetchAnswered(GalleryState& s, int gen, Result<Index> r, const Findings& f) {
  if (s.loadGen != gen) return false;
  s.loading = false;
  if (!r) {
    s.err = SkinErrText(r.error(), f);
    return true;
  }
  s.idx = std::make_shared<const Index>(std::move(*r));
  return true;
}

bool GuardFired(GalleryState& s, int gen) {
  if (!s.loading || s.loadGen != gen) return false;
  s.loading = false;
  s.err = Tr("皮肤库没有回应，点「刷新」再试", "The gallery didn't answer; press Refresh to try again");
  ++s.loadGen;
  return true;
}

CardWord CardWordOf(const CardFacts& f, const std::string& entryVersion) {
  if (f.busy == "install") return CardWord::Downloading;
  if (f.busy == "remove") return CardWord::Removing;
  if (f.builtin && !f.has && !f.builtinNewer) return CardWord::BuiltIn;
  if (f.has && skingallery::Compare(entryVersion, f.version) <= 0) return CardWord::Downloaded;
  if (!f.installable) return CardWord::NeedsNewer;
  return f.has ? CardWord::Update : CardWord::Download;
}

LinkAct LinkActOf(const LinkFacts& f, const std::string& entryVersion) {
  bool current = (f.builtin && !f.has && !f.builtinNewer) || (f.has && skingallery::Compare(entryVersion, f.version) <= 0);
  if (f.busy == "install") return LinkAct::Downloading;
  if (f.on && current) return LinkAct::Using;
  if (!f.on && current && f.usable) return LinkAct::Use;
  if (!f.installable) return LinkAct::NeedsNewer;
  return LinkAct::Get;
}

std::optional<skingallery::Entry> LinkedEntry(const skingallery::Index* idx, const std::string& id) {
  if (!idx || !skingallery::ValidID(id)) return std::nullopt;
  std::optional<skingallery::Entry> found;
  for (const auto& e : idx->Packs)
    if (e.ID == id) found = e;
  return found;
}

Result<QImage> DecodePreview(const std::string& bytes, QSize box, double dpr) {
  QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buf(&data);
  buf.open(QIODevice::ReadOnly);
  QImageReader reader(&buf);
  QSize size = reader.size();
  if (!size.isValid()) return Fail("not a picture");
  if (size.width() > 2048 || size.height() > 2048)
    return Fail(Sprintf("%dx%d is larger than 2048 px a side", size.width(), size.height()));
  // Only the formats a preview may have, read from their own header, reach a decoder.
  if (auto st = skingallery::checkPreview(bytes); !st) return std::unexpected(st.error());
  QSizeF want = QSizeF(box) * dpr;
  double scale = std::max(want.width() / size.width(), want.height() / size.height());
  if (scale < 1) reader.setScaledSize((QSizeF(size) * scale).toSize().expandedTo(QSize(1, 1)));
  QImage img = reader.read();
  if (img.isNull()) return Fail(reader.errorString().toStdString());
  return img;
}

const std::map<std::string, skingallery::Pack>& InstalledPacks(skingallery::Store& store) {
  Gallery& g = SkinGallery();
  int rev = g.st.Get().rev;
  if (!g.packs || g.packsRev != rev) {
    std::map<std::string, skingallery::Pack> m;
    for (auto& p : store.Installed()) m[p.meta.ID] = std::move(p);
    g.packs = std::move(m);
    g.packsRev = rev;
  }
  return *g.packs;
}

namespace {

std::string LangCode() { return std::string(i18n::Lang()); }

bool Usable(const std::string& id) {
  for (const auto& s : theme::Skins())
    if (s.id == id) return true;
  return false;
}

std::string OwnAccent(const std::string& id) {
  for (const auto& s : theme::Skins())
    if (s.id == id) return s.accent;
  return theme::Skins().empty() ? std::string() : theme::Skins().front().accent;
}

void UseSkin(UI& ui, const std::string& id) {
  std::string accent = OwnAccent(id);
  SetOpt(ui, "skin", [id, accent](settings::Settings& s) {
    s.Skin = id;
    s.Accent = accent;
  });
}

}  // namespace

void FetchSkinIndex(UI& ui) {
  auto store = GalleryStoreHook()();
  if (!store) return;
  int gen = 0;
  SkinGallery().update([&](GalleryState& s) { gen = FetchStarted(s); });
  struct Got {
    Result<Index> r;
    Findings f;
  };
  ui.call<Got>(
      "",
      [store](const Context& ctx) {
        Context limit = Context::WithTimeout(ctx, std::chrono::seconds(30));
        return Got{store->Fetch(limit), {}};
      },
      [gen](Got g) { SkinGallery().update([&](GalleryState& s) { FetchAnswered(s, gen, std::move(g.r), g.f); }); });
}

void InstallSkin(UI& ui, bool use, const Entry& e) {
  Gallery& g = SkinGallery();
  auto store = GalleryStoreHook()();
  if (!store || kit::Untracked([&] { return g.st.Get().busy.count(e.ID) > 0; })) return;
  g.update([&](GalleryState& s) { s.busy[e.ID] = "install"; });
  struct Done {
    Status st;
    Findings f;
  };
  std::weak_ptr<UI> self = ui.weak_from_this();
  ui.call<Done>(
      "",
      [store, e](const Context&) {
        Done d;
        d.st = store->Install(Context::Background(), e, &d.f);
        return d;
      },
      [self, use, e](Done d) {
        SkinGallery().update([&](GalleryState& s) {
          s.busy.erase(e.ID);
          ++s.rev;
        });
        auto u = self.lock();
        if (!u) return;
        std::string name = e.Name(LangCode());
        if (!d.st) {
          StateOf(*u).toast(Sprintf(i18n::T("没能下载「%s」：%s", "Couldn't download “%s”: %s"), name, SkinErrText(d.st.error(), d.f)));
          return;
        }
        StateOf(*u).toast(Sprintf(i18n::T("已下载「%s」%s", "Downloaded “%s” %s"), name, e.Version));
        if (use && Usable(e.ID)) UseSkin(*u, e.ID);
      });
}

void RemoveSkin(UI& ui, const std::string& id) {
  Gallery& g = SkinGallery();
  auto store = GalleryStoreHook()();
  if (!store || kit::Untracked([&] { return g.st.Get().busy.count(id) > 0; })) return;
  g.update([&](GalleryState& s) { s.busy[id] = "remove"; });
  bool current = ui.shownSettings().Skin == id;
  std::string name = id;
  kit::Untracked([&] {
    const auto& packs = InstalledPacks(*store);
    if (auto it = packs.find(id); it != packs.end()) name = it->second.Name(LangCode());
  });
  std::weak_ptr<UI> self = ui.weak_from_this();
  ui.call<Status>(
      "", [store, id](const Context&) { return store->Remove(id); },
      [self, store, id, name, current](Status st) {
        SkinGallery().update([&](GalleryState& s) {
          s.busy.erase(id);
          s.devErr.erase(id);
          ++s.rev;
        });
        auto u = self.lock();
        if (!u) return;
        if (!st) {
          StateOf(*u).toast(SkinErrText(st.error()));
          return;
        }
        StateOf(*u).toast(Sprintf(i18n::T("已删除「%s」", "Removed “%s”"), name));
        // No copy of the current skin is left: back to paper (the first skin when there is none).
        if (current && !store->Has(id))
          UseSkin(*u, Usable("paper") || theme::Skins().empty() ? std::string("paper") : theme::Skins().front().id);
      });
}

void LoadSkinFolder(UI& ui) {
  auto store = GalleryStoreHook()();
  if (!store) return;
  // The folder dialog runs on the GUI loop; loading and checking the folder does not.
  Result<std::string> picked = PickSkinFolderHook()();
  if (!picked) {
    StateOf(ui).toast(picked.error().message());
    return;
  }
  if (picked->empty()) return;
  std::string dir = *picked;
  struct Loaded {
    Result<std::string> id;
    Findings f;
  };
  std::weak_ptr<UI> self = ui.weak_from_this();
  ui.call<Loaded>(
      "",
      [store, dir](const Context&) {
        Loaded l{std::string(), {}};
        l.id = store->LoadDir(
            dir,
            [](const std::string& id, const Status& result) {
              std::string line = result ? std::string() : app::firstLine(result.error().message());
              kit::Post([id, line] {
                SkinGallery().update([&](GalleryState& s) {
                  if (line.empty())
                    s.devErr.erase(id);
                  else
                    s.devErr[id] = line;
                  ++s.rev;
                });
              });
            },
            &l.f);
        return l;
      },
      [self](Loaded l) {
        auto u = self.lock();
        if (!u) return;
        if (!l.id) {
          StateOf(*u).toast(Sprintf(i18n::T("这个文件夹里的皮肤没通过检查：%s", "The skin in this folder doesn't pass the checks: %s"),
                                    SkinErrText(l.id.error(), l.f)));
          return;
        }
        SkinGallery().update([](GalleryState& s) { ++s.rev; });
        StateOf(*u).toast(Sprintf(i18n::T("已载入「%s」，保存后会自动重画", "Loaded “%s”; it redraws whenever you save"), *l.id));
      });
}

void AskRemoveOn(QObject* timerOwner, const std::string& id) {
  int n = 0;
  SkinGallery().update([&](GalleryState& s) { n = AskRemove(s, id); });
  QTimer::singleShot(6000, timerOwner, [n] { SkinGallery().update([n](GalleryState& s) { ConfirmExpired(s, n); }); });
}

}  // namespace zorel::ui::setwin
