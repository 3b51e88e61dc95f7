/*
 * Checks the two directions of sharing: reading an add-provider link from outside into an address
 * and host, and giving out the text that shares a stored provider. The parse test is a table in
 * which each link yields either both values or one exact error. The share test creates records of
 * each kind directly in a store and compares what Share returns.
 */
#include "provider/addlink.h"

#include <gtest/gtest.h>

#include "helpers.h"
#include "i18n/i18n.h"
#include "provider/download.h"

namespace zorel::provider {
namespace {

TEST(AddLinkTest, Parse) {
  i18n::Set("en");
  // The host has capitals and a port on purpose: the URL must come back as written, while Host is
  // in lower case and without the port.
  const std::string url = "https%3A%2F%2FSub.Example%3A8443%2Fs%3Ftoken%3D1";
  // The first rows vary the slashes after the scheme, the letter case and outer spaces, and all
  // must mean the same link. The refusals go from outside in: wrong scheme, then unknown action,
  // then the address itself. A blank address counts as absent, but a bad escape or a semicolon in
  // the query counts as malformed.
  struct Case {
    std::string link;
    std::string want;  // "URL|Host" or the error
  } cases[] = {
      {"zorel://add-provider?url=" + url, "https://Sub.Example:8443/s?token=1|sub.example"},
      {"ZOREL://Add-Provider/?url=" + url, "https://Sub.Example:8443/s?token=1|sub.example"},
      {"zorel:add-provider?url=" + url, "https://Sub.Example:8443/s?token=1|sub.example"},
      {"zorel:/add-provider?url=" + url, "https://Sub.Example:8443/s?token=1|sub.example"},
      {"zorel:///add-provider/?url=" + url, "https://Sub.Example:8443/s?token=1|sub.example"},
      {"  zorel:add-provider/?url=" + url + "  ", "https://Sub.Example:8443/s?token=1|sub.example"},
      {"kavo://add-provider?url=" + url, "This isn't a Zorel link"},
      {"not a link at all\n", "This isn't a Zorel link"},
      {"zorel://add-pack?url=" + url, "This version of Zorel can't import service packs yet"},
      {"zorel://open-skin", "This version of Zorel doesn't know this link"},
      {"zorel://add-provider?url=http%3A%2F%2Fsub.example%2Fs", "Only subscription addresses starting with https are taken"},
      {"zorel://add-provider?url=https%3A%2F%2Fme%40sub.example%2Fs", "The subscription address can't carry a user name or password"},
      {"zorel://add-provider?url=https%3A%2F%2Fsub.example%2Fa%20b", "The subscription address in the link is malformed"},
      {"zorel://add-provider?url=%zz", "The subscription address in the link is malformed"},
      {"zorel://add-provider?a=1;url=x", "The subscription address in the link is malformed"},
      {"zorel://add-provider?url=https%3A%2F%2F%2Fpath", "The subscription address in the link is malformed"},
      {"zorel://add-provider", "The link has no subscription address"},
      {"zorel://add-provider?url=%20", "The link has no subscription address"},
  };
  for (auto& c : cases) {
    auto r = ParseAddLink(c.link);
    EXPECT_EQ(r ? r->URL + "|" + r->Host : r.error().message(), c.want) << c.link;
  }
}

TEST(ShareTest, TextByKind) {
  i18n::Set("en");
  testhelp::StoreDir s;
  Provider p;
  p.Kind = "link";
  // The links are stored inside blank lines and spaces, and Share must give them back without that
  // padding and without the final character of the constant.
  auto links = s->create("\n\n  " + std::string(testhelp::kTwoLinks) + "\n\n", p).result();
  EXPECT_EQ(*s->Share(links->ID), std::string(testhelp::kTwoLinks).substr(0, std::string(testhelp::kTwoLinks).size() - 1));
  p.Kind = "subscription";
  p.Source = "https://sub.example/s?token=1";
  auto sub = s->create("x", p).result();
  EXPECT_EQ(*s->Share(sub->ID), "https://sub.example/s?token=1");
  // The record still carries the Source set for the subscription above, so the refusal has to come
  // from the kind and not from a missing address.
  for (const char* kind : {"file", "composite"}) {
    p.Kind = kind;
    auto other = s->create("x", p).result();
    EXPECT_EQ(s->Share(other->ID).error().message(), "A local file has no link to share");
  }
  EXPECT_EQ(s->Share("abcdef").error().message(), "No such Provider: abcdef");
}

}  // namespace
}  // namespace zorel::provider
