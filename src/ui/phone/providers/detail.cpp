// A provider's phone page at "/providers/<id>": the rename editor, gauge and meta line, the
// action row, the extra lines, the node card and the more sheet.
#include <QApplication>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "i18n/i18n.h"
#include "ui/base/controls/wrap_row.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/providers/provider_index.h"
#include "ui/desktop/providers/composite_model.h"
#include "ui/desktop/providers/header.h"
#include "ui/desktop/providers/header_model.h"
#include "ui/desktop/providers/model.h"
#include "ui/desktop/providers/page.h"
#include "ui/desktop/providers/routing.h"
#include "ui/phone/providers/phone_providers.h"
#include "ui/phone/providers/widgets.h"

namespace zorel::ui {

using namespace controls;
using app::ProviderView;
using i18n::T;
namespace pv_ = providers;

// One edit can arrive here more than once, since Enter emits both returnPressed and
// editingFinished and a press on Save can take the focus first. The check drops a call that comes
// after renaming was cleared or moved to another provider.
void provPhoneRenameSubmit(UI& ui, const std::string& id) {
  if (ui.prov.renaming.Peek() != id) return;
  pv_::RenameProvider(ui, id, ui.prov.newName.Peek());
}

// The draft lives in newName, not in the field: typing writes it there and a newly built editor
// starts from it, so a rebuild does not lose what was typed.
QWidget* provPhoneRename(UI& ui, const Pal& p, const std::string& id, QWidget* parent) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("rename-box");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  auto* f = new Field(w, p, 44);
  f->setObjectName("rename");
  f->setAccessibleName(QS(std::string(T("名称", "Name"))));
  f->setText(QS(ui.prov.newName.Peek()));
  // textEdited fires for the user's edits but not for setText, so filling the field above does not
  // write back to newName.
  QObject::connect(f, &QLineEdit::textEdited, f, [u](const QString& s) { u->prov.newName.Set(s.toStdString()); });
  // The name in large type in a card framed in ink, 10 px above and below it, 12 at the sides.
  col->addWidget(phoneFieldFrame(f, p, PhoneFieldLook{.minHeight = 44, .padV = 10, .padH = 12, .radius = 10,
                                                      .text = 20, .weight = 700, .inkBorder = true}));
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch(1);
  auto* cancel = phoneBtn(w, p, std::string(T("取消", "Cancel")), false);
  cancel->setObjectName("rename-cancel");
  auto* save = phoneBtn(w, p, std::string(T("保存", "Save")), true);
  save->setObjectName("rename-save");
  row->addWidget(cancel);
  row->addWidget(save);
  col->addLayout(row);
  // Enter and the focus leaving the field save; a press on Cancel takes the focus first, so
  // the focus going to Cancel is not a save.
  QObject::connect(f, &QLineEdit::returnPressed, f, [u, id] { provPhoneRenameSubmit(*u, id); });
  // Qt emits this on Enter as well as on focus loss, so Enter submits through both connections and
  // relies on the check in provPhoneRenameSubmit.
  QObject::connect(f, &QLineEdit::editingFinished, f, [u, id, cancel] {
    if (QApplication::focusWidget() == cancel) return;
    provPhoneRenameSubmit(*u, id);
  });
  // Clearing renaming changes the key of the page's rename region, which then builds no editor.
  // Nothing is submitted.
  QObject::connect(cancel, &QAbstractButton::clicked, cancel, [u] { u->prov.renaming.Set(""); });
  QObject::connect(save, &QAbstractButton::clicked, save, [u, id] { provPhoneRenameSubmit(*u, id); });
  u->escAway(f, [u] { u->prov.renaming.Set(""); });
  // The focus waits for the next turn of the event loop, because the caller places the editor only
  // after this function returns. With f as the context, the call is dropped if the field is
  // deleted first.
  QTimer::singleShot(0, f, [f] { f->setFocus(); });
  return w;
}

// Builds a lasting frame with nested regions that redraw on their own keys: the outer one chooses
// between the gone text and the full page, the inner ones redraw parts of the head. A changed
// provider thus leaves the scroll area and its position alone.
QWidget* provPhoneDetail(UI& ui, const Pal& p, std::shared_ptr<kit::Route> route, const std::string& id,
                         QWidget* parent) {
  UI* u = &ui;
  // The builders below run again after this call has returned, so they capture a copy of the
  // palette and not the reference.
  Pal pc = p;
  auto* page = new QWidget(parent);
  page->setObjectName(QS("prov-page:" + id));
  pv_::readsProviderIndex(page);
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  // A page built without a route counts as shown at all times.
  auto shown = [u, route] { return route ? phoneShown(*u, *route) : true; };
  pv_::ProvDialogs(ui, p, page, shown);
  // Selects this provider whenever the page becomes shown. Only shown() is read tracked;
  // provSelect runs untracked so that signals it reads do not run the watch again.
  kit::Watch(page, [u, shown, id] {
    if (!shown()) return;
    kit::Untracked([&] {
      u->provSelect(id);
      return 0;
    });
  });
  // The name is looked up on each call, so the title follows a rename. An empty name gives the
  // general word.
  if (route)
    route->titleFn = [u, id] {
      std::string name = pv_::provByID(u->snap.Get()->Providers, id).Name;
      return name.empty() ? std::string(T("提供商", "Provider")) : name;
    };
  // Fetched once outside the regions and handed to both the action row and the sheet, so the open
  // state outlives a rebuild of either.
  kit::Signal<bool>* moreOpen = provSheetOpen("prov-more:" + id);
  // The key is only whether the provider is gone, so the whole body is replaced when it disappears
  // or comes back and for no other change.
  auto* body = kit::Rebuild<bool>(
      page, [u, id] { return pv_::provByID(u->snap.Get()->Providers, id).ID.empty(); },
      [u, pc, id, moreOpen](QWidget* at) -> QWidget* {
        // Read untracked, which leaves the key function above as the one thing that triggers this
        // builder.
        if (kit::Untracked([&] { return pv_::provByID(u->snap.Peek()->Providers, id).ID.empty(); })) {
          auto* gone = MakeText(at, pc, std::string(T("这个来源已经删除。", "This source is gone.")), {15, 400},
                                Fixed(pc.mute));
          gone->setObjectName("gone");
          gone->setWrap(2);
          auto* w = new QWidget(at);
          auto* l = new QVBoxLayout(w);
          l->setContentsMargins(16, 16, 16, 16);
          gone->setParent(w);
          l->addWidget(gone);
          l->addStretch(1);
          return w;
        }
        auto* w = new QWidget(at);
        auto* wl = new QVBoxLayout(w);
        wl->setContentsMargins(0, 0, 0, 0);
        wl->setSpacing(0);
        auto* area = new QScrollArea(w);
        area->setObjectName(QS("prov:" + id));
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->viewport()->setAutoFillBackground(false);
        auto* content = new QWidget;
        auto* cl = new QVBoxLayout(content);
        cl->setContentsMargins(0, 0, 0, 0);
        cl->setSpacing(0);
        auto* head = new QVBoxLayout;
        head->setContentsMargins(16, 4, 16, 12);
        head->setSpacing(8);
        kit::Build(w, [&] {
          // provHeld compares deeply, so a new snapshot with the same provider fields does not
          // wake the regions that read this memo.
          auto* view = kit::MakeMemo<provHeld>([u, id] { return provHeld{pv_::provByID(u->snap.Get()->Providers, id)}; });
          auto* busy = kit::MakeMemo<bool>([u, view] { return pv_::provBusy(u->snap.Get()->Pending, view->Get().pv); });
          auto* nodes = kit::MakeMemo<int64_t>([u, id] { return pv_::provNodeCount(*u->snap.Get(), id); });
          // Regions follow the provider's view compared field by field, not through its JSON.
          struct HeadKey {
            provHeld v;
            int64_t n = 0;
            bool operator==(const HeadKey&) const = default;
          };
          // n holds the busy flag as 1 or 0, so the gauge and the actions redraw when it flips
          // even though the provider is unchanged.
          auto key = [view, busy] { return HeadKey{view->Get(), busy->Get() ? 1 : 0}; };
          // The key is the id while this provider is being renamed and empty otherwise: with "a"
          // being renamed, the page of "b" gets "". newName stays out of it, or each keystroke
          // would rebuild the field and disturb the cursor.
          head->addWidget(kit::Rebuild<std::string>(
              content, [u, id] { return u->prov.renaming.Get() == id ? id : std::string(); },
              [u, pc, id](QWidget* at2) -> QWidget* {
                if (kit::Untracked([&] { return u->prov.renaming.Peek(); }) != id) return nullptr;
                return provPhoneRename(*u, pc, id, at2);
              }));
          head->addWidget(kit::Rebuild<HeadKey>(content, key, [u, pc, view, busy](QWidget* at2) -> QWidget* {
            ProviderView pv = view->Peek().pv;
            // The row stands even with nothing in it, keeping its place in the column.
            auto* box = new QWidget(at2);
            box->setObjectName("gauge-meta");
            auto* flow = new controls::WrapRow(box, 12, 8);
            // ProvGauge may return null, in which case the meta line stands alone in the row.
            if (QWidget* g = pv_::ProvGauge(*u, pc, pv, box)) flow->addWidget(g);
            flow->addWidget(provPhoneMeta(*u, pc, busy->Peek(), pv, box));
            return box;
          }));
          auto* actions = kit::Rebuild<HeadKey>(content, key, [u, pc, view, busy, moreOpen](QWidget* at2) -> QWidget* {
            auto* box = new QWidget(at2);
            box->setObjectName("actions");
            auto* flow = new controls::WrapRow(box, 8, 8);
            provPhoneActions(*u, pc, busy->Peek(), moreOpen, view->Peek().pv, box, flow);
            return box;
          });
          // Adds 4 px to the column's spacing of 8, so the actions sit 12 px below the row above.
          actions->setContentsMargins(0, 4, 0, 0);
          head->addWidget(actions);
          // The lines also say which of the nodes' dialers the routing in use lacks: that changes
          // with the routing while the provider and its count stay.
          // They are the desktop pane's lines, the composite's current entry with them.
          struct LinesKey {
            provHeld v;
            int64_t n = 0;
            std::vector<std::string> dialers;
            std::string entry;
            bool operator==(const LinesKey&) const = default;
          };
          // The node count and the dialers are not passed to DetailLines; they are in the key so
          // that a change in either redraws the lines.
          auto linesKey = [u, id, view, nodes] {
            LinesKey k{view->Get(), nodes->Get(), pv_::provMissingDialers(*u->snap.Get(), id), ""};
            // Only a provider with Chain set has an entry to follow; for others it stays empty and
            // never causes a redraw.
            if (k.v.pv.Chain) k.entry = pv_::provCurrentEntry(*u->snap.Get(), id);
            return k;
          };
          head->addWidget(kit::Rebuild<LinesKey>(content, linesKey, [u, pc, linesKey](QWidget* at2) -> QWidget* {
            // Runs the key function again untracked, so the lines are drawn from the same values
            // the key compares without a second subscription.
            LinesKey k = kit::Untracked(linesKey);
            return pv_::DetailLines(*u, pc, k.v.pv, k.entry, at2);
          }));
          // The more sheet follows the provider.
          kit::Rebuild<provHeld>(w, [view] { return view->Get(); },
                                    [u, pc, view, moreOpen](QWidget* at2) -> QWidget* {
                                      // The sheet belongs to this holder: it goes with the next build.
                                      auto* holder = new QWidget(at2);
                                      holder->setObjectName("more-sheet");
                                      // The region is fixed at 0 by 0 and sits in no layout: it is
                                      // there to own the sheet, not to take up room on the page.
                                      provPhoneMore(*u, pc, moreOpen, view->Peek().pv, holder);
                                      return holder;
                                    })
              ->setFixedSize(0, 0);
        });
        cl->addLayout(head);
        auto* card = new Box(content);
        card->setObjectName("body");
        card->look.fill = Fixed(pc.card);
        auto* cardCol = card->column(0);
        auto* edge = new Box(card);
        edge->setFixedHeight(1);
        edge->look.fill = Fixed(pc.hair);
        cardCol->addWidget(edge);
        cardCol->addWidget(provPhoneNodes(*u, pc, id, card, w), 1);
        // Keeps the card at half the window's height or more, even with few nodes: a height of 800
        // gives 400. Reading winH with Get makes it follow a resize.
        kit::Watch(card, [u, card] { card->setMinimumHeight(u->winH.Get() / 2); });
        cl->addSpacing(8);
        cl->addWidget(card, 1);
        area->setWidget(content);
        // Must come after setWidget, which turns the content's background fill on.
        content->setAutoFillBackground(false);
        wl->addWidget(area, 1);
        return w;
      });
  col->addWidget(body, 1);
  return page;
}

// ---- registration ----

void RegisterPhoneProviders() {
  // Makes a repeated call harmless, so the page and the part are registered once.
  static bool done = false;
  if (done) return;
  done = true;
  UI::registerPart("phone:providers", [](UI& ui, const Pal& p, QWidget* parent) { return provPhoneList(ui, p, parent); });
  phonePage("/providers/{id}", [](UI& ui, const Pal& p, std::shared_ptr<kit::Route> route, QWidget* parent) {
    return provPhoneDetail(ui, p, route, route ? route->param("id") : std::string(), parent);
  });
}

namespace {
// Registers during static initialisation, before main runs, so RegisterPhoneProviders must not
// depend on anything main sets up.
const bool kRegistered = (RegisterPhoneProviders(), true);
}  // namespace

}  // namespace zorel::ui
