/*
 * Makes a small MaxMind database by saving a Perl script beside the target file and running it
 * with the path and database type as arguments.
 */
#include "testing/mmdb.h"

#include "base/process.h"
#include "testing/testing.h"

namespace zorel::testing {

namespace {

// Both networks are documentation ranges, which the writer treats as reserved, so
// remove_reserved_networks has to be off. The IPv6 tree holds the IPv4 network too.
const char* kWriter = R"PERL(
use strict;
use MaxMind::DB::Writer::Tree;
my ($out, $type) = @ARGV;
my %types = (autonomous_system_number => 'uint32', autonomous_system_organization => 'utf8_string');
my $tree = MaxMind::DB::Writer::Tree->new(
  ip_version => 6, record_size => 24, database_type => $type, languages => ['en'],
  description => { en => 'fixture' }, remove_reserved_networks => 0, map_key_type_callback => sub { $types{ $_[0] } });
$tree->insert_network('203.0.113.0/24', { autonomous_system_number => 64500, autonomous_system_organization => '  Example Net  ' });
$tree->insert_network('2001:db8::/32', { autonomous_system_number => 64501, autonomous_system_organization => 'Six Net' });
open my $fh, '>:raw', $out or die;
$tree->write_tree($fh);
close $fh;
)PERL";

}  // namespace

std::string WriteASNFixture(const std::string& path, const std::string& type) {
  std::string script = path + ".pl";
  WriteFile(script, kWriter);
  auto r = RunCommand({.argv = {"perl", script, path, type}, .timeout = std::chrono::seconds(30)});
  // A missing perl, a missing module and a die in the script all end here.
  if (!r || !r->Ok()) return "";
  return path;
}

}  // namespace zorel::testing
