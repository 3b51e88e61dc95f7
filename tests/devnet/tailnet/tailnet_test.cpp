/*
 * Lays an embedded Tailscale node over compiled overlays and reads that node's state back from the
 * core's log. On the configuration side, settings become node options through tsnetOf, and
 * WithTsnet merges those into an Overlay; withTailnet starts from whole settings. On the log side,
 * tailnetRead folds one line at a time into a tailnetStatus, so the order of lines matters, and
 * tailnetLog keeps recent lines beside the status they lead to. The remaining tests cover login
 * links, a changed control server and the cleaning of state folders.
 */
#include "devnet/tailnet.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/testing.h"

namespace zorel::devnet {
namespace {

// Joins each rule's text and target into one string, so a single comparison checks content,
// routing and order together.
std::vector<std::string> Lines(const Overlay& o) {
  std::vector<std::string> out;
  for (const auto& r : o.Rules) out.push_back(r.Text + " -> " + r.Target);
  return out;
}

// Takes t by value and turns the switch on in that copy, whatever the caller had set.
settings::Settings On(settings::Tailnet t = {}) {
  settings::Settings s;
  t.On = true;
  s.Tailnet = t;
  return s;
}

TEST(Tailnet, TheSwitchIsOnInThisTarget) { EXPECT_TRUE(TailnetBuilt()); }

// Two separate ways to leave the node out: the setting itself, and a caller that doesn't want it
// although the setting is on. Equal fingerprints stand for an unchanged overlay.
TEST(Tailnet, OffOrNotWantedLeavesTheOverlayAlone) {
  Overlay ov = Compile({}, {}, {}, Env{});
  settings::Settings off;
  off.Tailnet.On = false;
  EXPECT_EQ(withTailnet(off, ov).Fingerprint(), ov.Fingerprint());
  EXPECT_EQ(withTailnetIf(false, On(), ov).Fingerprint(), ov.Fingerprint());
}

// The starting overlay is empty, so whatever the result holds was added by the node.
TEST(Tailnet, NodeOverEmptyOverlay) {
  settings::Tailnet t;
  t.AuthKey = "tskey-auth-abc";
  // All the trailing slashes go, not just one: "///" ends up as a bare host below.
  t.ControlURL = "https://hs.example.net///";
  t.StateID = "0123456789ab";
  Overlay o = withTailnet(On(t), Overlay{});
  ASSERT_EQ(o.Outbounds.size(), 1u);
  // A reference into o, valid while o lives. The size check above has to stop the test first, or
  // the index could run past the end.
  const auto& n = *o.Outbounds[0].Tsnet;
  EXPECT_EQ(o.Outbounds[0].Name, "Tailscale-net");
  EXPECT_EQ(n.Hostname, "zorel-android");
  EXPECT_EQ(n.ControlURL, "https://hs.example.net");
  EXPECT_EQ(n.StateDir, "tailscale/0123456789ab");
  // Suffixes come before networks, longer ones first: beta.tailscale.net before ts.net, then /48
  // before /10. This is the order Compile uses too.
  EXPECT_EQ(Lines(o), (std::vector<std::string>{"DOMAIN-SUFFIX,beta.tailscale.net -> Tailscale-net",
                                                "DOMAIN-SUFFIX,ts.net -> Tailscale-net",
                                                "IP-CIDR6,fd7a:115c:a1e0::/48,no-resolve -> Tailscale-net",
                                                "IP-CIDR,100.64.0.0/10,no-resolve -> Tailscale-net"}));
  EXPECT_EQ(o.domains.size(), 2u);
  EXPECT_EQ(o.prefixes.size(), 2u);
  // The node is reached through its outbound, so its names and ranges stay out of the bypass list;
  // bypassed traffic would not get there.
  EXPECT_TRUE(o.Bypass.empty());
  EXPECT_TRUE(o.Policy.empty());
  EXPECT_TRUE(o.Hosts.empty());
  // The auth key is masked wherever the overlay is shown.
  std::string shown = DumpJson(ToJson(o));
  // Both checks are needed: a missing key alone would also pass if the field were dropped, and the
  // mask shows that it is still displayed.
  EXPECT_EQ(shown.find("tskey-auth-abc"), std::string::npos);
  EXPECT_NE(shown.find("••••"), std::string::npos);
}

TEST(Tailnet, StateIDsAndDomains) {
  settings::Tailnet t;
  t.StateID = "../../etc";  // never a path of its own
  // An ID that fails the check falls back to the common folder instead of being joined to the
  // path.
  EXPECT_EQ(tsnetOf(t).StateDir, "tailscale");
  t.StateID = "";
  EXPECT_EQ(tsnetOf(t).StateDir, "tailscale");
  t.Hostname = "box";
  EXPECT_EQ(tsnetOf(t).Hostname, "box");
  // Case, a leading "*.", "+." or ".", and a trailing dot are all normalised away, so each
  // spelling becomes ts.net.
  for (const char* d : {"*.TS.net.", "+.ts.net", ".ts.net."}) {
    Overlay o = TsnetOverlay("h", "", "", d, "tailscale");
    EXPECT_EQ(o.Rules.size(), 4u) << d;  // the built-in suffix, not a second rule
  }
  // The user's domain is lowercased and sorted by length among the built-in ones: 18 characters,
  // then 12, ahead of the 6 of ts.net.
  Overlay own = TsnetOverlay("h", "", "", "Corp.Example", "tailscale");
  EXPECT_EQ(own.Rules[0].Text, "DOMAIN-SUFFIX,beta.tailscale.net");
  EXPECT_EQ(own.Rules[1].Text, "DOMAIN-SUFFIX,corp.example");
  // A domain that can't be parsed is left out, and the four built-in rules remain.
  EXPECT_EQ(TsnetOverlay("h", "", "", "a b", "tailscale").Rules.size(), 4u);
  // Repeated, because a generator that goes wrong now and then could pass a single call.
  for (int i = 0; i < 20; i++) EXPECT_TRUE(validStateID(newTailnetStateID()));
  EXPECT_FALSE(validStateID("0123456789AB"));
}

// Compile can give a detected system Tailscale an outbound with this same name, so the merge has
// to replace it; two outbounds called Tailscale-net would make the rules' target ambiguous.
TEST(Tailnet, ReplacesADetectedSystemTailscale) {
  Env e;
  e.Tailscale.Iface = "tailscale0";
  e.Tailscale.MagicDNS = true;
  e.Tailscale.Suffix = "tailnet-x.ts.net";
  e.Tailscale.Peers = {Peer{"nas", "nas.tailnet-x.ts.net", {*ParseAddr("100.64.0.9")}}};
  Overlay sys = Compile({}, {}, {}, e);
  Overlay o = WithTsnet(sys, tsnetOf(settings::Tailnet{}));
  int outs = 0;
  for (const auto& ob : o.Outbounds)
    if (ob.Name == "Tailscale-net") {
      outs++;
      EXPECT_TRUE(ob.Tsnet.has_value());
    }
  EXPECT_EQ(outs, 1);
  // The node brings four rules, and they must lead the list. From index 4 on, a rule still aimed
  // at Tailscale-net would be a leftover of the system's one.
  for (size_t i = 4; i < o.Rules.size(); i++) EXPECT_NE(o.Rules[i].Target, "Tailscale-net") << o.Rules[i].Text;
  // The part after "#" names the outbound a resolver is asked through, so the system's entries
  // with this ending must not survive.
  for (const auto& p : o.Policy) EXPECT_FALSE(p.Server.ends_with("#Tailscale-net"));
  EXPECT_EQ(o.Hosts, sys.Hosts);
  EXPECT_EQ(o.Bypass, sys.Bypass);
  // The mesh scenario and the node both bring this range; it must be listed once.
  EXPECT_EQ(std::count(o.prefixes.begin(), o.prefixes.end(), "100.64.0.0/10"), 1);
  // Merging a second time must change nothing: no doubled rules, no second outbound.
  Overlay twice = WithTsnet(o, tsnetOf(settings::Tailnet{}));
  EXPECT_EQ(Lines(twice), Lines(o));
  EXPECT_EQ(twice.Outbounds.size(), o.Outbounds.size());
}

// One status runs through the whole test, so each expectation depends on the lines before it. Keep
// the order when adding a line.
TEST(TailnetLog, ParsesTheCoreLines) {
  tailnetStatus st;
  tailnetRead("time=1 level=info msg=\"nothing here\"", st);
  EXPECT_EQ(st, tailnetStatus{});
  // In this raw string the final \n is a backslash and a letter, as in the log's quoted message.
  // The link has to end before it.
  tailnetRead(R"(time=1 level=info msg="[Tailscale](Tailscale-net) To authenticate, visit: or go to: https://login.tailscale.com/a/abc123\n")",
              st);
  EXPECT_EQ(st.State, "login");
  EXPECT_EQ(st.LoginURL, "https://login.tailscale.com/a/abc123");
  tailnetRead(R"(time=2 level=error msg="[Tailscale](Tailscale-net) control: dial failed")", st);
  EXPECT_EQ(st.State, "error");
  EXPECT_EQ(st.LoginURL, "https://login.tailscale.com/a/abc123");  // an error keeps the link
  tailnetRead(R"(time=3 level=warning msg="[Tailscale](x) slow netcheck")", st);
  EXPECT_EQ(st.State, "error");
  EXPECT_EQ(st.Error, "control: dial failed");
  // A new start wipes the link and the error of the previous run.
  tailnetRead(R"(time=4 level=info msg="[Tailscale](x) tsnet starting with hostname zorel")", st);
  EXPECT_EQ(st, (tailnetStatus{"starting", "", "", ""}));
  tailnetRead(R"(time=5 level=info msg="[Tailscale](x) AuthLoop: state is NeedsLogin")", st);
  EXPECT_EQ(st.State, "login");
  tailnetRead(R"(time=6 level=info msg="[Tailscale](x) AuthLoop: state is Running; done")", st);
  EXPECT_EQ(st.State, "on");

  tailnetLog log;
  EXPECT_FALSE(log.take("no marker"));
  for (int i = 0; i < 201; i++) EXPECT_TRUE(log.take("[Tailscale](x) line " + std::to_string(i)));
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 200u);
  EXPECT_EQ(lines.front(), "[Tailscale](x) line 1");
  log.forget();
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(log.status(), tailnetStatus{});
}

// The core's other words for a running node, and warnings that count as errors only when the
// message itself says "failed".
TEST(TailnetLog, AuthkeyLinesAndFailedWarnings) {
  const std::string link = "https://login.tailscale.com/a/abc123";
  const tailnetStatus login{"login", link, "", ""};
  // Holds both a link and an error, so a case can show which of them a line clears and which it
  // keeps.
  const tailnetStatus failed{"error", link, "control: dial failed", ""};
  // Each case brings its own starting status, so cases can be added or moved freely.
  struct Case {
    tailnetStatus before;
    std::string line;
    tailnetStatus after;
  };
  std::vector<Case> cases = {
      {failed,
       R"(time=1 level=info msg="[Tailscale](Tailscale-net) Authkey is set; but state is Running. Ignoring authkey.")",
       {"on", "", "", ""}},
      {login, R"(time=1 level=info msg="[Tailscale](Tailscale-net) Authkey is set; but state is Starting")",
       {"on", "", "", ""}},
      // Waiting for a login wins over the running words.
      {failed, R"(time=1 level=info msg="[Tailscale](Tailscale-net) Authkey is set; but state is NeedsLogin")",
       {"login", link, "control: dial failed", ""}},
      // Only at the message's start.
      {login, R"(time=1 level=info msg="[Tailscale](x) note: Authkey is set; but state is Running")", login},
      {login, R"(time=2 level=warning msg="[Tailscale](Tailscale-net) magicsock: netcheck failed: timeout")",
       {"error", link, "magicsock: netcheck failed: timeout", ""}},
      {login, R"(time=2 level=warning msg="[Tailscale](x) logtail: upload failed")",
       {"error", link, "logtail: upload failed", ""}},
      // "failed" outside the message: before the marker, or in the node's name.
      {login, R"(time=2 level=warning failed=1 msg="[Tailscale](x) slow netcheck")", login},
      {login, R"(time=2 level=warning msg="[Tailscale](failed-net) retrying")", login},
      // Not a warning.
      {login, R"(time=2 level=info msg="[Tailscale](x) portmap: probe failed")", login},
  };
  for (const auto& c : cases) {
    // A copy, because tailnetRead changes the status in place.
    tailnetStatus st = c.before;
    tailnetRead(c.line, st);
    EXPECT_EQ(st, c.after) << c.line << " -> " << st.State << "|" << st.LoginURL << "|" << st.Error;
  }
}

// Forgetting what came before a mark keeps the later lines and reads the status from them.
TEST(TailnetLog, ForgetBeforeAMark) {
  tailnetLog log;
  log.take(R"(level=info msg="[Tailscale](x) tsnet starting")");
  log.take(R"(level=info msg="[Tailscale](x) AuthLoop: state is Running; done")");
  // The mark is a count of lines taken. Two were taken, so forgetting before 2 drops both and
  // resets the status.
  uint64_t mark = log.taken();
  EXPECT_EQ(mark, 2u);
  log.forgetBefore(mark);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(log.status(), tailnetStatus{});
  log.take(R"(level=info msg="[Tailscale](x) tsnet starting")");
  log.take(R"(level=info msg="[Tailscale](x) To start, or go to: https://hs.example.test/a/1")");
  mark = log.taken();
  log.take(R"(level=info msg="[Tailscale](x) tsnet starting")");
  // The mark lies after the login link and before the last start, so one line stays and the status
  // is worked out from that line.
  log.forgetBefore(mark);
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.status(), (tailnetStatus{"starting", "", "", ""}));
  // A mark older than every kept line forgets nothing.
  for (int i = 0; i < 250; i++) log.take("[Tailscale](x) line " + std::to_string(i));
  // Of the 250 new lines, 50 to 249 are still kept, all later than the mark.
  log.forgetBefore(mark);
  EXPECT_EQ(log.Lines().size(), 200u);
}

// An accepted link comes back unchanged, a refused one as an empty string. The scheme may be in
// capitals, but a host is required and blanks or line breaks are refused.
TEST(TailnetLog, OnlyWebLinksAreOpened) {
  EXPECT_EQ(safeLoginURL("https://login.tailscale.com/a/x"), "https://login.tailscale.com/a/x");
  EXPECT_EQ(safeLoginURL("HTTP://hs.lan:8080/register/abc"), "HTTP://hs.lan:8080/register/abc");
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "https://", "https:///x", "ssh://h",
                          "https://a b", "https://a\n"})
    EXPECT_EQ(safeLoginURL(bad), "") << bad;
}

TEST(Tailnet, MovedControlServer) {
  settings::Tailnet before;
  before.ControlURL = "https://hs.example.net";
  before.AuthKey = "key-1";
  before.Domain = "corp.example";
  settings::Tailnet same = before;
  // Differs from before by a trailing slash alone, which counts as the same server, so no new
  // state ID is assigned.
  same.ControlURL = "https://hs.example.net/";
  EXPECT_FALSE(tailnetMoved(same, "aaaaaaaaaaaa", before));
  EXPECT_EQ(same.StateID, "");
  settings::Tailnet moved = before;
  moved.ControlURL = "https://other.example.net";
  // The move is written into the first argument: it takes the offered ID, and so a separate state
  // folder, and loses the key that belonged to the old server.
  EXPECT_TRUE(tailnetMoved(moved, "aaaaaaaaaaaa", before));
  EXPECT_EQ(moved.StateID, "aaaaaaaaaaaa");
  EXPECT_EQ(moved.AuthKey, "");
  EXPECT_EQ(moved.Domain, "corp.example");
  settings::Tailnet newKey = before;
  newKey.ControlURL = "https://other.example.net";
  // A key changed together with the server is taken as meant for the new one and kept.
  newKey.AuthKey = "key-2";
  tailnetMoved(newKey, "bbbbbbbbbbbb", before);
  EXPECT_EQ(newKey.AuthKey, "key-2");
  settings::Tailnet back = before;
  back.ControlURL = "";
  EXPECT_TRUE(tailnetMoved(back, "cccccccccccc", before));
  // This move drops the domain as well, which the move to other.example.net kept.
  EXPECT_EQ(back.Domain, "");
}

TEST(Tailnet, RemoveOthersKeepsOnlyTheID) {
  testing::TempDir d;
  // A loose file directly in the folder has to go too, not just the other IDs' subfolders.
  testing::WriteFile(d / "tailscale/tailscaled.state", "x");
  testing::WriteFile(d / "tailscale/aaaaaaaaaaaa/state", "x");
  testing::WriteFile(d / "tailscale/bbbbbbbbbbbb/state", "x");
  tailnetRemoveOthers(d / "tailscale", "bbbbbbbbbbbb");
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(d / "tailscale")) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"bbbbbbbbbbbb"});
  tailnetRemoveOthers(d / "missing", "x");  // nothing to read, nothing deleted
}

}  // namespace
}  // namespace zorel::devnet
