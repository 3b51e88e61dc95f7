// Receiving from a phone on the TV: the window's receiving state, the receiver it starts on the
// LAN address (OK on a row or a button, or the providers' empty state by itself), the QR code of its address,
// the status line with its countdown, and the places it shows: the receive page (a TV dialog),
// the providers' empty state, the add bar's button and the phone section of the settings.
#pragma once

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qr/qr.h"
#include "tvrecv/receiver.h"
#include "ui/base/kit/reactive.h"
#include "ui/base/theme/palette.h"

namespace zorel::ui {

class UI;
using theme::Pal;

// Lifetimes given to a receiver.
inline constexpr std::chrono::seconds kRecvLinkLife{300}, kRecvSettingsLife{600};

// What the status line says, from the receiving state and the receiver's state at now.
struct RecvFacts {
  bool settings = false, starting = false, noNet = false;
  std::string failed;
  bool has = false;  // a receiver is kept
  tvrecv::recvState st;
};
// "%d:%02d" of the whole seconds left until stopsAt, never below 0:00.
std::string recvCountdown(tvrecv::Clock::time_point stopsAt, tvrecv::Clock::time_point now);
// The status text and whether it tells of a failure.
std::pair<std::string, bool> recvStatus(const RecvFacts& f, tvrecv::Clock::time_point now);

// The receiving state of one window, made on first use.
struct tvRecv {
  std::shared_ptr<tvrecv::linkReceiver> r;
  bool settings = false;  // settings mode rather than link mode
  bool inlined = false;   // started by the providers' empty state rather than the receive page
  bool starting = false;  // the LAN address is being looked up
  bool noNet = false;     // no LAN address was found
  std::string failed;     // the last start error
  std::optional<qr::Picture> bmp;  // the QR code of the receiver's address
  kit::Signal<bool> open{false};   // the receive page is shown
  kit::Signal<int> rev{0};         // bumped after every change here or of the receiver

  void changed() { rev.Set(rev.Peek() + 1); }
  // Stops the receiver (recvStopped) if there is one and forgets it and its code.
  void drop();
  // A receiver is kept and serving (reads rev).
  bool live();
  // "Start again" is offered: not starting, and no receiver or one that neither serves nor adds.
  bool again();
  // The receiver's address while live, else "".
  std::string url();
  // The instruction of the mode.
  std::string say() const;
  // The page's title in the mode.
  std::string title() const;
  RecvFacts facts();
  std::pair<std::string, bool> status();
  std::string statusText();
  theme::Color statusColor(const Pal& p);
  // The device the receiver answers (the first that opened its address), while live.
  std::string peer();
  // The QR square keyed "tv-code": size × size, white, the code inside while live.
  QWidget* code(QWidget* parent, const Pal& p, int size, int inner, float corner);
};

tvRecv& tv(UI& ui);

// The LAN address a receiver listens on (tests replace it; default tvrecv::lanIPv4).
std::function<std::string()>& tvLanLookup();
// Makes the receiver of a window in a mode, not started (tests replace it). The default serves
// the window's controller: recvAddLink in link mode, a phone settings panel in settings mode.
std::function<std::shared_ptr<tvrecv::linkReceiver>(UI& ui, bool settings)>& tvRecvMaker();

// Starts receiving anew (any earlier receiver is dropped first).
void tvStart(UI& ui, bool settings, bool inlined);
// tvStart(settings, not inline), then the receive page opens.
void tvOpen(UI& ui, bool settings);
// Bumps rev every second while view lives (the countdown moves); nothing once it goes.
void tvTicker(UI& ui, QWidget* view);

// The receive panel of the empty state: QR square, instruction, address, status, "Start again".
QWidget* tvPanel(UI& ui, const Pal& p, QWidget* parent);
// The receive page: the TV dialog "tv-recv" while open.
QWidget* tvRecvView(UI& ui, const Pal& p, QWidget* parent, std::function<std::string()> title);
// Mounted beside the TV shell: the phone section once, the receive page, closing on an addition.
QWidget* tvFrame(UI& ui, const Pal& p, QWidget* parent);
// The TV providers' empty state: the receive panel inline, its receiver started on the next turn
// and dropped with the card unless the receive page took it over.
QWidget* tvEmptyView(UI& ui, const Pal& p, QWidget* parent);
// The providers add bar's "Send a link from a phone" (shown while there are providers).
QWidget* tvSendButton(UI& ui, const Pal& p, QWidget* parent);
// Puts the phone section at the head of the settings sections, once.
void tvSettingsOnce(UI& ui);
// The phone section's body: its note and the "Set up from a phone" row with "Open".
QWidget* tvPhoneSection(UI& ui, const Pal& p, QWidget* parent);

// Fills the TV seams (tvHooks, tvOpenHook) and registers "tv:frame" and "tv:phoneSection";
// runs at start in the TV program, tests call it.
void tvRecvInstall();

}  // namespace zorel::ui
