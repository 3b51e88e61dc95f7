// A window of the shared controls for the accessibility end-to-end test: a table (sortable
// heads, rows of clipped and number cells, one row selected), a dialog card with a switch, a
// segmented choice and buttons. It prints "ready" once shown and quits when "Close" is pressed.
#include <QApplication>
#include <QVBoxLayout>

#include <cstdio>

#include "ui/base/controls/accessible.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"

using namespace zorel::ui;
using namespace zorel::ui::controls;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("zorel-a11y-probe");
  kit::InstallFlush();
  theme::Pal p = theme::PaperLight();
  kit::Signal<bool> on{false};
  kit::Signal<std::string> mode{"rule"};
  kit::Signal<int> picked{1};

  QWidget win;
  win.setWindowTitle("Zorel probe");
  auto* l = new QVBoxLayout(&win);
  auto* table = new QWidget(&win);
  SetA11y(table, A11y::Table);
  table->setAccessibleName("Nodes");
  auto* tl = new QVBoxLayout(table);
  auto* head = new QWidget(table);
  SetA11y(head, A11y::Row);
  auto* hl = new QHBoxLayout(head);
  hl->addWidget(HeadCell(head, p, "Name", [] { return 1; }, [] {}));
  hl->addWidget(HeadCell(head, p, "Delay", [] { return 0; }, [] {}, true));
  tl->addWidget(head);
  const char* rows[][2] = {{"Tokyo 01", "120 ms"}, {"Osaka 02", "88 ms"}, {"<b>x</b>", "Timeout"}};
  for (int i = 0; i < 3; ++i) {
    auto* row = new Button(table);
    auto* rl = row->row(8, QMargins(8, 4, 8, 4));
    rl->addWidget(Cell(row, p, rows[i][0]), 3);
    rl->addWidget(Cell(row, p, rows[i][1], true), 1);
    TableRowFill(row, p, [&picked, i] { return picked.Get() == i; });
    QObject::connect(row, &QAbstractButton::clicked, row, [&picked, i] { picked.Set(i); });
    tl->addWidget(row);
  }
  l->addWidget(table);
  auto* card = new Box(&win);
  SetA11y(card, A11y::Dialog);
  auto* cl = card->column(8);
  cl->addWidget(MakeText(card, p, "Test settings", {15, 600}, Fixed(p.ink)));
  auto* sw = Toggle(card, p, &on);
  sw->setAccessibleName("Test on start");
  cl->addWidget(sw);
  cl->addWidget(Segmented(card, p, &mode, {{"rule", "Rule mode"}, {"global", "Global mode"}}));
  auto* close = MakeButton(card, p, "Close", 0, 28);
  QObject::connect(close, &QAbstractButton::clicked, &app, &QApplication::quit);
  cl->addWidget(close);
  l->addWidget(card);
  win.resize(480, 420);
  win.show();
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
