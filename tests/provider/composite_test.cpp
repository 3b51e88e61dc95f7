// Composite providers in the store: making and changing a chain, the landing copy, the nodes
// offered as entry and what is wrong with a composite.
#include "provider/composite.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "helpers.h"
#include "i18n/i18n.h"
#include "provider/store.h"

namespace zorel::provider {
namespace {

using testhelp::StoreDir;

// Builds a record with a fixed ID, so that the tests can name providers directly. It is enabled,
// because a provider that is turned off is itself reported as a problem by the composites using
// it.
Provider Rec(std::string id, std::string name, std::string kind = "link") {
  Provider p;
  p.ID = std::move(id);
  p.Name = std::move(name);
  p.Kind = std::move(kind);
  p.Enabled = true;
  return p;
}

// Providers: "lk" (trojan links HK 01, JP 02, SG 03), "vm" (a configuration of vmess nodes
// without udp and one hysteria2 node), "pp" (a configuration whose nodes come from its own
// proxy providers only).
constexpr const char* kLinks =
    "trojan://pw@192.0.2.1:443#HK%2001\n"
    "trojan://pw@192.0.2.2:443#JP%2002\n"
    "trojan://pw@192.0.2.3:443#SG%2003\n";
// V2 spells its type with capitals, so the tests also cover protocol names that need lowering
// before they are compared.
constexpr const char* kVmess =
    "proxies:\n"
    "  - {name: V1, type: vmess, server: 192.0.2.11, port: 443, uuid: u, cipher: auto}\n"
    "  - {name: V2, type: VMess, server: 192.0.2.12, port: 443, uuid: u, cipher: auto}\n"
    "  - {name: H1, type: hysteria2, server: 192.0.2.13, port: 443, password: p}\n";
constexpr const char* kOnlyProviders =
    "proxy-providers:\n"
    "  up:\n"
    "    type: http\n"
    "    url: http://127.0.0.1:9/x\n"
    "proxy-groups:\n"
    "  - {name: G, type: select, use: [up]}\n";
constexpr const char* kHy2Link = "hysteria2://pw@192.0.2.20:443#Landing%20HY";

// Gives each test a fresh store with the same three providers, so a test may hide, disable or
// delete them freely. Counts in the tests start from these three.
class Composite : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    ASSERT_TRUE(s_.store);
    ASSERT_TRUE(s_->Replace({Rec("lk", "Links"), Rec("vm", "Vmess", "file"), Rec("pp", "Upstream", "file")},
                            {{"lk", kLinks}, {"vm", kVmess}, {"pp", kOnlyProviders}}));
  }
  // Reads the stored file straight from disk rather than through the store, so the tests see what
  // was really written. A missing file gives a marker text, which can't be mistaken for an empty
  // file.
  std::string File(const std::string& id) {
    auto r = ReadFile(s_.dir + "/" + id + ".txt");
    return r ? *r : "<none>";
  }
  StoreDir s_;
};

// The link is the last argument, and the landing's source is left empty so that it is used. The
// row named as a traffic figure has a valid address, but such an entry is a notice from the seller
// and not a node.
TEST_F(Composite, LandingLinksThatCannotBeOneNamedNodeAreRefused) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"trojan://pw@192.0.2.9:443", "This link has no name (the part after #): give it one and paste it again"},
      {"trojan://pw@192.0.2.9:443#A\ntrojan://pw@192.0.2.8:443#B", "The landing is one node: paste just one link"},
      {"https://sub.example/api?token=1", "Paste one node link for the landing"},
      {"trojan://pw@192.0.2.9:443#Traffic%3A%2010GB", "No node can be read from this link"},
      {"   \n", "The content is empty"},
  };
  for (const auto& c : cases) {
    auto r = s_->AddComposite("", "", "lk", "", c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.error) << c.text;
  }
  EXPECT_EQ(s_->List().size(), 3u) << "nothing is added by a refusal";
}

// When a link is pasted, the landing's name comes from the link, so the first argument has no
// effect. Only the provider's name is made unique: it becomes "Links 2", while the chain still
// says "Links", the name of the node in the file.
TEST_F(Composite, LinkLandingIsNamedAfterItsNodeAndKeptAsTheFile) {
  auto a = s_->AddComposite("ignored", "", "lk", "", "  trojan://pw@192.0.2.9:443#Links\n");
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->Name, "Links 2") << "a provider is named Links already";
  EXPECT_EQ(a->Kind, "composite");
  EXPECT_TRUE(a->Enabled);
  EXPECT_TRUE(a->Source.empty());
  ASSERT_TRUE(a->Chain);
  EXPECT_EQ(a->Chain->Landing, "Links");
  EXPECT_EQ(File(a->ID), "trojan://pw@192.0.2.9:443#Links");
  EXPECT_EQ(s_->Landing(a->ID), (std::pair<std::string, std::string>{"Links", "trojan"}));
  // An empty entry leaves the choice open, so all nodes of the entry provider are offered. With a
  // fixed entry, as in the second composite, only that one is.
  EXPECT_EQ(s_->EntryNodes(a->ID), (std::vector<std::string>{"HK 01", "JP 02", "SG 03"}));
  EXPECT_EQ(s_->Problem(a->ID), "");

  auto b = s_->AddComposite("", "", "lk", "JP 02", "trojan://pw@192.0.2.9:443#HK");
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(b->Name, "HK");
  EXPECT_EQ(s_->EntryNodes(b->ID), (std::vector<std::string>{"JP 02"}));
}

TEST_F(Composite, ChainsAreCheckedBeforeAnythingIsWritten) {
  // A composite is needed first, so that the rows can try to use it as an entry and as a landing
  // source.
  auto first = s_->AddComposite("", "", "lk", "", "trojan://pw@192.0.2.9:443#C1");
  ASSERT_TRUE(first);
  struct Case {
    std::string landing, landingFrom, entryFrom, entry, error;
  } cases[] = {
      {"", "", "nope", "", "No such Provider: nope"},
      {"", "", first->ID, "", "A composite node can't be the entry or landing of another"},
      {"HK 01", first->ID, "lk", "", "A composite node can't be the entry or landing of another"},
      {"", "", "lk", "XX", "The entry node XX isn't in this Provider"},
      {"ZZ", "lk", "vm", "", "The landing node ZZ isn't in this Provider"},
      {"HK 01", "lk", "lk", "HK 01", "The entry and the landing can't be the same node"},
      // a landing source that can't be an id of ours is refused before any file is read
      {"x", "../lk", "lk", "", "No such Provider: ../lk"},
  };
  for (const auto& c : cases) {
    // A good link is passed in each row. Where a landing source is named as well, the source is
    // what gets checked: ZZ is looked up in lk and refused despite the link.
    auto r = s_->AddComposite(c.landing, c.landingFrom, c.entryFrom, c.entry, "trojan://pw@192.0.2.9:443#N");
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().message(), c.error);
  }
  // The three providers of the fixture and the first composite; none of the refused chains left a
  // record.
  EXPECT_EQ(s_->List().size(), 4u);
}

// Entry and landing come from the same provider with the entry left open, so the landing itself
// must be taken out of the offer, or the chain could lead from a node to itself.
TEST_F(Composite, SameProviderOffersEveryNodeButTheLandingAsEntry) {
  auto c = s_->AddComposite("JP 02", "lk", "lk", "", "");
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->Name, "JP 02");
  EXPECT_EQ(File(c->ID), kLinks) << "a byte-for-byte copy of the landing provider's file";
  EXPECT_EQ(s_->EntryNodes(c->ID), (std::vector<std::string>{"HK 01", "SG 03"}));
  EXPECT_EQ(s_->Names(c->ID), (std::vector<std::string>{"JP 02"})) << "the composite shows its landing alone";
}

TEST_F(Composite, UDPOnlyLandingNeedsAnEntryThatCarriesUDP) {
  auto c = s_->AddComposite("", "", "vm", "", kHy2Link);
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(s_->Landing(c->ID).second, "hysteria2");
  // V1 and V2 are vmess without "udp: true"; only the hysteria2 node of the file carries UDP
  EXPECT_EQ(s_->EntryNodes(c->ID), (std::vector<std::string>{"H1"}));
  // Hiding the one node that carries UDP leaves no possible entry. The composite stays in the
  // store, and Problem explains why it can't work.
  ASSERT_TRUE(s_->Hide("vm", "H1", true).ok());
  EXPECT_TRUE(s_->EntryNodes(c->ID).empty());
  EXPECT_EQ(s_->Problem(c->ID), "Vmess has no node that carries UDP, and a hysteria2 landing goes by UDP alone");

  // trojan share links count as carrying UDP
  auto t = s_->AddComposite("", "", "lk", "", kHy2Link);
  ASSERT_TRUE(t);
  EXPECT_EQ(s_->EntryNodes(t->ID).size(), 3u);
  EXPECT_EQ(s_->Problem(t->ID), "");
}

// Problem works out its answer from the current state of the other providers each time, so turning
// one back on clears the message without touching the composite. An empty text means nothing is
// wrong.
TEST_F(Composite, ProblemsFollowTheOtherProviders) {
  auto c = s_->AddComposite("V1", "vm", "lk", "SG 03", "");
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(s_->Problem(c->ID), "");

  ASSERT_TRUE(s_->SetEnabled("vm", false).ok());
  EXPECT_EQ(s_->Problem(c->ID), "Vmess, which has the landing node, is turned off");
  ASSERT_TRUE(s_->SetEnabled("vm", true).ok());
  EXPECT_EQ(s_->Problem(c->ID), "") << "works again without any change to the composite";

  // A hidden node counts as gone from its provider, even though its record is still in the file.
  ASSERT_TRUE(s_->Hide("lk", "SG 03", true).ok());
  EXPECT_EQ(s_->Problem(c->ID), "The entry node SG 03 is no longer in Links");
  // The node is shown again before the provider is turned off, so that only one thing is wrong at
  // this point.
  ASSERT_TRUE(s_->Hide("lk", "SG 03", false).ok());
  ASSERT_TRUE(s_->SetEnabled("lk", false).ok());
  EXPECT_EQ(s_->Problem(c->ID), "Links, which has the entry, is turned off");
  ASSERT_TRUE(s_->Delete("lk"));
  EXPECT_EQ(s_->Problem(c->ID), "The entry's Provider was deleted");
  // Now both providers are gone, and the landing's is the one reported: of several faults, Problem
  // returns a single message.
  ASSERT_TRUE(s_->Delete("vm"));
  EXPECT_EQ(s_->Problem(c->ID), "The landing node's Provider was deleted");

  // Adding this composite succeeds although it has no usable entry; the reason appears only
  // through Problem.
  auto up = s_->AddComposite("", "", "pp", "", "trojan://pw@192.0.2.9:443#N");
  ASSERT_TRUE(up) << up.error().message();
  EXPECT_EQ(s_->Problem(up->ID), "Upstream's nodes all come from its own subscriptions: they can't be an entry");
  // An unknown ID and a provider that isn't a composite both give the empty text, so callers can't
  // take it as proof that a composite exists.
  EXPECT_EQ(s_->Problem("missing"), "");
  EXPECT_EQ(s_->Problem("lk"), "");
}

TEST_F(Composite, ChangingKeepsAStoredLinkAndRefusesAnEmptyLandingOtherwise) {
  auto link = s_->AddComposite("", "", "lk", "", "trojan://pw@192.0.2.9:443#L");
  ASSERT_TRUE(link);
  // Blank landing values mean that the stored link is kept, so only the entry changes here.
  auto ch = s_->SetChain(link->ID, "  ", "", "", "lk", "HK 01");
  ASSERT_TRUE(ch.ok()) << ch.status.error().message();
  EXPECT_EQ(ch.record.Chain->Entry, "HK 01");
  EXPECT_EQ(ch.record.Chain->Landing, "L");
  EXPECT_EQ(File(link->ID), "trojan://pw@192.0.2.9:443#L");

  auto from = s_->AddComposite("V2", "vm", "lk", "", "");
  ASSERT_TRUE(from);
  // This landing came from another provider, so there is no pasted link to fall back on and the
  // blank values are refused.
  auto refused = s_->SetChain(from->ID, "", "", "", "lk", "");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status.error().message(), "The content is empty");
  EXPECT_EQ(s_->Get(from->ID)->Chain->LandingFrom, "vm") << "a refused change leaves the composite as it was";
  EXPECT_EQ(File(from->ID), kVmess);

  auto none = s_->SetChain("lk", "", "HK 01", "lk", "vm", "");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.status.error().message(), "No such composite node: lk");
}

// The first value returned tells whether the copy was rewritten, the second whether the call went
// well. A sync with nothing to do is therefore false and true.
TEST_F(Composite, SyncLandingCopiesTheLandingFileOnlyWhenItChanged) {
  auto c = s_->AddComposite("HK 01", "lk", "vm", "", "");
  ASSERT_TRUE(c);
  auto same = s_->SyncLanding(c->ID);
  EXPECT_FALSE(same.first);
  EXPECT_TRUE(same.second);

  std::string changed = std::string(kLinks) + "trojan://pw@192.0.2.4:443#TW%2004\n";
  // Written behind the store's back, so that the landing provider's file differs from the copy
  // until the next sync.
  ASSERT_TRUE(WriteFileAtomic(s_.dir + "/lk.txt", changed));
  auto first = s_->SyncLanding(c->ID);
  EXPECT_TRUE(first.first);
  EXPECT_TRUE(first.second);
  EXPECT_EQ(File(c->ID), changed);
  EXPECT_FALSE(s_->SyncLanding(c->ID).first);

  // a landing file that can't be read leaves the old copy
  ASSERT_TRUE(s_->Delete("lk"));
  auto gone = s_->SyncLanding(c->ID);
  EXPECT_FALSE(gone.first);
  // The missing file is not reported as a failure here; the deleted provider is something Problem
  // tells.
  EXPECT_TRUE(gone.second);
  EXPECT_EQ(File(c->ID), changed);
}

TEST(CompositeNodes, TableOfAFileTellsProtocolAndUDP) {
  auto yaml = composite::parseNodes(
      "proxies:\n"
      "  - {name: A, type: VMess, udp: true}\n"
      "  - {name: B, type: trojan}\n"
      "  - {name: B, type: TUIC}\n"
      "  - {name: '', type: ss}\n");
  // Four records give three names, since B appears twice. The size is checked before the lookups
  // because indexing a standard map with a missing name would add it.
  ASSERT_EQ(yaml.size(), 3u);
  EXPECT_EQ(yaml["A"].Type, "vmess");
  EXPECT_TRUE(yaml["A"].UDP);
  EXPECT_EQ(yaml["B"].Type, "trojan") << "the first record of a name is the node, as in the node list";
  // In a config, UDP has to be switched on by the record itself, so this trojan node doesn't carry
  // it, although a trojan share link counts as doing so.
  EXPECT_FALSE(yaml["B"].UDP);
  EXPECT_FALSE(yaml[""].UDP);

  auto links = composite::parseNodes("HTTPS://u:p@192.0.2.1:443#P\nvless://u@192.0.2.2:443#Q\n");
  EXPECT_EQ(links["P"].Type, "https");
  EXPECT_FALSE(links["P"].UDP);
  EXPECT_EQ(links["Q"].Type, "vless");
  EXPECT_TRUE(links["Q"].UDP);
  // Links sharing a name are named as the node list names them, each with its protocol; a link
  // whose name is then taken is left out, the first of the name keeping its own.
  const std::string shared = "https://u:p@192.0.2.1:443#JP\nvless://u@192.0.2.2:443#JP\nvless://u@192.0.2.3:443#US\n"
                             "vless://u@192.0.2.4:443#US-01\nhttps://u:p@192.0.2.5:443#US\n";
  // Five links give four names. The second JP becomes JP-01; the last US would become US-01, which
  // a link already holds, so it is dropped. Its protocol is https and the holder's is vless, so an
  // overwrite would show in the checks below.
  auto numbered = composite::parseNodes(shared);
  std::vector<std::string> listed;
  for (const auto& li : linkNodes(shared)) listed.push_back(li.name);
  ASSERT_EQ(listed, (std::vector<std::string>{"JP", "JP-01", "US", "US-01"}));
  ASSERT_EQ(numbered.size(), 4u);
  EXPECT_EQ(numbered["JP"].Type, "https");
  EXPECT_FALSE(numbered["JP"].UDP);
  EXPECT_EQ(numbered["JP-01"].Type, "vless");
  EXPECT_TRUE(numbered["JP-01"].UDP);
  EXPECT_EQ(numbered["US-01"].Type, "vless") << "the link named US-01 came first";
  EXPECT_TRUE(numbered["US-01"].UDP);

  // Short protocol names and capitals are accepted too, so callers can pass a type as it was
  // written.
  EXPECT_TRUE(AllUDP("Hy2"));
  EXPECT_TRUE(AllUDP("wg"));
  EXPECT_FALSE(AllUDP("vmess"));
}

}  // namespace
}  // namespace zorel::provider
