#include "ui/desktop/settings/approval.h"
#include "ui/desktop/settings/model.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "base/format.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/window/ui.h"

namespace zorel::ui::setwin {

using namespace controls;

namespace {

// The marks and embeddings that change the order in which text shows (LRM, RLM, ALM, the
// embeddings and overrides, the isolates): an agent's text could use them to make the
// change read as something else than what it is.
bool BidiFormat(char16_t c) {
  return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string CleanAgentText(const std::string& s, size_t max) {
  QString in = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  QString out;
  size_t n = 0;
  for (QChar c : in) {
    if (BidiFormat(c.unicode())) continue;
    if (n >= max) {
      out += QChar(0x2026);
      break;
    }
    bool control = c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
                   c.category() == QChar::Separator_Paragraph;
    out += control ? QChar(' ') : c;
    if (!c.isHighSurrogate()) ++n;
  }
  return out.toStdString();
}

namespace {

class Approval : public QWidget {
 public:
  Approval(std::function<void(bool, bool)> answer) : QWidget(nullptr, Qt::Dialog), answer_(std::move(answer)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("approval");
  }
  QCheckBox* box = nullptr;
  void give(bool allow) {
    if (!answer_) return;
    auto a = std::move(answer_);
    answer_ = nullptr;
    a(allow, allow && box && box->isChecked());
    close();
  }

 protected:
  // Its accent fills and lines take the inactive look while another window has the focus: the
  // palette's groups are alike, so Qt would not repaint them on its own.
  void changeEvent(QEvent* e) override {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange) update();
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Enter and Escape refuse: a stray key meant for another program never approves.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      give(false);
      return;
    }
    QWidget::keyPressEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    if (answer_) {
      auto a = std::move(answer_);
      answer_ = nullptr;
      a(false, false);
    }
    QWidget::closeEvent(e);
  }

 private:
  std::function<void(bool, bool)> answer_;
};

}  // namespace

QWidget* ApprovalDialog(UI& ui, const std::string& client, const std::string& change, const std::string& detail,
                        std::function<void(bool allow, bool remember)> answer) {
  auto* d = new Approval(std::move(answer));
  // No title of its own: the desktop names the window after the program.
  d->setFixedWidth(420);
  // The current look's palette, without switching the look (the main window set it).
  QPointer<QWidget> self = d;
  theme::Pal p = theme::WindowPal(*theme::Palette(ui.dark.Peek()), [self] { return !self || self->isActiveWindow(); },
                                  ui.shownSettings().LargeText);
  QPalette qp = d->palette();
  qp.setColor(QPalette::Window, Q(p.paper));
  qp.setColor(QPalette::WindowText, Q(p.ink));
  d->setPalette(qp);
  d->setAutoFillBackground(true);
  auto* col = new QVBoxLayout(d);
  col->setContentsMargins(22, 20, 22, 18);
  col->setSpacing(10);
  // The client's name is isolated, so a right-to-left name keeps the sentence in its order.
  // The change and its detail are shown whole, line by line: the user approves only what they
  // can read. The agent's own name is the one text kept short.
  constexpr size_t kWhole = static_cast<size_t>(-1);
  constexpr int kAllLines = 1 << 20;
  std::string what = CleanAgentText(change, kWhole);
  std::string msg = Sprintf(i18n::T("%s 想修改 Zorel：%s", "%s wants to change zorel: %s"),
                            "\u2068" + CleanAgentText(client, 80) + "\u2069", what);
  msg = "\u200E" + msg;
  auto* m = MakeText(d, p, msg, {14, 600}, Fixed(p.ink));
  m->setWrap(kAllLines);
  m->setAccessible(Sprintf(i18n::T("%s 想修改 Zorel：%s", "%s wants to change zorel: %s"), CleanAgentText(client, 80),
                           what));
  m->setObjectName("approval-message");
  col->addWidget(m);
  std::vector<std::string> lines;
  for (size_t at = 0; at <= detail.size();) {
    size_t end = std::min(detail.find('\n', at), detail.size());
    if (std::string l = CleanAgentText(detail.substr(at, end - at), kWhole); !TrimSpace(l).empty()) lines.push_back(l);
    at = end + 1;
  }
  if (!lines.empty()) {
    auto* box = new QWidget(d);
    box->setObjectName("approval-detail");
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const auto& l : lines) {
      auto* t = MakeText(box, p, l, {12.5, 400}, Fixed(p.mute));
      t->setWrap(kAllLines);
      rows->addWidget(t);
    }
    box->setAccessibleName(QString::fromStdString(Join(lines, "\n")));
    col->addWidget(box);
  }
  d->box = new QCheckBox(QString::fromStdString(std::string(i18n::T("这次连接里不再询问", "Don't ask again for this connection"))), d);
  d->box->setObjectName("approval-remember");
  col->addWidget(d->box);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* deny = MakeButton(d, p, std::string(i18n::T("拒绝", "Deny")), 1, 30);
  deny->setObjectName("approval-deny");
  deny->setAccessibleName(QString::fromStdString(std::string(i18n::T("拒绝", "Deny"))));
  auto* allow = MakeButton(d, p, std::string(i18n::T("允许", "Allow")), 0, 30);
  allow->setObjectName("approval-allow");
  allow->setAccessibleName(QString::fromStdString(std::string(i18n::T("允许", "Allow"))));
  row->addWidget(allow);
  row->addWidget(deny);
  col->addLayout(row);
  QObject::connect(deny, &QAbstractButton::clicked, d, [d] { d->give(false); });
  QObject::connect(allow, &QAbstractButton::clicked, d, [d] { d->give(true); });
  // Deny is the default: Enter (and Escape) refuse, so a change never passes on a key press
  // meant for something else; Allow takes a click or its own key.
  auto* sc = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_A), d);
  QObject::connect(sc, &QShortcut::activated, d, [d] { d->give(true); });
  deny->setFocus(Qt::OtherFocusReason);
  d->setFocusProxy(deny);
  return d;
}

mcp::AskHook ApprovalHook(std::weak_ptr<UI> ui) {
  auto one = std::make_shared<std::mutex>();
  return [one, ui](const Context& ctx, const std::string& client, const std::string& change,
                   const std::string& detail) -> Result<mcp::AskAnswer> {
    std::lock_guard turn(*one);
    if (Status err = ctx.Err(); !err) return Fail(err.error());
    struct Waiting {
      std::mutex mu;
      std::condition_variable cv;
      std::optional<Result<mcp::AskAnswer>> answer;
      QPointer<QWidget> dialog;  // GUI loop only
    };
    auto w = std::make_shared<Waiting>();
    auto done = [w](Result<mcp::AskAnswer> a) {
      std::lock_guard lock(w->mu);
      if (!w->answer) w->answer = std::move(a);
      w->cv.notify_all();
    };
    kit::Post([ui, w, done, client, change, detail] {
      auto u = ui.lock();
      if (!u) {
        done(Fail(Error("the window is gone")));
        return;
      }
      QWidget* d = ApprovalDialog(*u, client, change, detail, [done](bool allow, bool remember) {
        done(mcp::AskAnswer{allow, remember});
      });
      w->dialog = d;
      d->show();
      d->raise();
      d->activateWindow();
      // Focus-stealing prevention may keep a new window behind: ask for attention too.
      QApplication::alert(d);
    });
    ctx.OnCancel([w] {
      std::lock_guard lock(w->mu);
      w->cv.notify_all();
    });
    std::unique_lock lock(w->mu);
    while (!w->answer) {
      // The request ended: the question stays on screen, and its later answer goes nowhere
      // (the change was refused, and Allow then changes nothing).
      if (Status err = ctx.Err(); !err) return Fail(err.error());
      w->cv.wait_for(lock, std::chrono::milliseconds(200));
    }
    return *w->answer;
  };
}

std::function<void()> OutsideBump(std::weak_ptr<UI> ui) {
  return [ui] {
    kit::Post([ui] {
      if (auto u = ui.lock()) StateOf(*u).outside.Update([](int& n) { ++n; });
    });
  };
}

}  // namespace zorel::ui::setwin
