// The board's motion layer: when a cell's view box swaps, elements that carry equal match keys
// in the old and the new view are one element, flown as an image from the old place to the new
// one while the new element stays hidden until it lands; the old view leaves towards the veil
// and the new one enters from it. Nothing moves under the still flag.
#pragma once

#include <QPixmap>
#include <QRectF>
#include <QPointer>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

class QVariantAnimation;

namespace zorel::ui::home {

// Match keys. The kind comes first, so keys of different kinds never match even when their
// text is equal.
std::string kickMatch(const std::string& cell);
std::string speedMatch();
std::string boxMatch(const std::string& key);
std::string swatchMatch(const std::string& route);
std::string routeNameMatch(const std::string& route);
std::string exitMatch(const std::string& route);
std::string delayMatch(const std::string& route);
std::string appMatch(const std::string& app);
std::string rateMatch(const std::string& app);
std::string eventMatch(const std::string& key);
std::string entryMatch(const std::string& id);
// The hero's elements: the logo, its state line and takeover switch, a mode card's title and
// a mode's icon.
std::string logoMatch();
std::string heroStateMatch();
std::string heroSwitchMatch();
std::string modeWordMatch(const std::string& mode);
std::string modeIconMatch(const std::string& mode);

// Marks w as a shared element. scale: its image is stretched to the rectangle in flight
// (a kicker, a speed line); otherwise it is drawn at its own size, clipped (a rule, a mark).
void Share(QWidget* w, const std::string& key, bool scale = true);
// Marks w as a shared element that keeps its place: paired with an element of the old view, it
// is not flown from there but stays where the new view puts it, its content scaled in place
// from the old element's size to its own.
void Stay(QWidget* w, const std::string& key);
// The match key of w; empty when it is not shared.
std::string MatchOf(const QWidget* w);
// The shared elements under root, in depth-first order.
std::vector<QWidget*> SharedUnder(QWidget* root);

// Pairs leaving and entering keys: each entering key takes the first unused leaving element
// with the same key. Returns (leaving index, entering index) pairs.
std::vector<std::pair<size_t, size_t>> PairKeys(const std::vector<std::string>& leaving,
                                               const std::vector<std::string>& entering);

// The leave and enter of the view veil at progress t (0 start, 1 end): the box's clip from its
// top (a fraction of its height), its vertical offset and its opacity.
struct VeilPose {
  double shown = 1;  // fraction of the height left unclipped, from the top
  double dy = 0;
  double opacity = 1;
};
VeilPose veilEnter(double t);
VeilPose veilLeave(double t);

// The layer over the board (a child of the board's content, as large as it).
class Flights : public QWidget {
 public:
  explicit Flights(QWidget* board);
  // Before a view box goes: keeps images of its shared elements (and, with veil, of the rest of
  // the view, which then leaves towards the veil in frame's place).
  void leaving(QWidget* frame, QWidget* view, bool veil);
  // After a view box is built: its shared elements wait for their partners (paired once the
  // turn's swaps are all in); with veil the view enters from the veil.
  void entering(QWidget* view, bool veil);
  // Flights and veils under way.
  int flying() const { return static_cast<int>(flights_.size()); }
  int veiled() const { return static_cast<int>(leaves_.size()); }
  // Pictures of what fades out on its own as its view goes (the expanded map's route list).
  int fading() const { return static_cast<int>(fades_.size()); }
  // How far the flights are (0 to 1).
  double progress() const { return t_; }
  // Flights and leaving veils started since the layer was made.
  int launched() const { return launched_; }
  int leaves() const { return leavesStarted_; }
  // Lands everything at once (the end state).
  void finish();
  // The match key and the rectangle (in the layer) of each flight as drawn now.
  std::vector<std::pair<std::string, QRectF>> drawn() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  struct Gone {
    std::string key;
    QPixmap pix;
    QRect at;
    bool scale = true;
  };
  struct Flight {
    QPixmap from, to;
    QRect at;
    QPointer<QWidget> el;
    bool scale = true;
    bool stay = false;  // scaled in the new element's place, not flown
    std::string key;
  };
  QRectF rectOf(const Flight& f, double t) const;
  struct Leave {
    QPixmap pix;
    QPointer<QWidget> frame;
    QPoint inFrame;
  };
  struct Fade {
    QPixmap pix;
    QRect at;
  };
  void pair();
  QRect here(QWidget* w) const;

  std::vector<Gone> gone_;
  std::vector<QPointer<QWidget>> came_;
  std::vector<Flight> flights_;
  std::vector<Leave> leaves_;
  std::vector<Fade> fades_;
  bool pairing_ = false;
  int launched_ = 0, leavesStarted_ = 0;
  double t_ = 1, leaveT_ = 1, fadeT_ = 1;
  QPointer<QVariantAnimation> fly_, leave_, fade_;
};

}  // namespace zorel::ui::home
