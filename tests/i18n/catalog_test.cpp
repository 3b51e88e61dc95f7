// Every text pair in the program's sources has a Japanese and a Traditional Chinese row, and
// each row keeps the printf directives of its key in the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "i18n/catalog_groups.h"
#include "i18n/i18n.h"

namespace zorel::i18n {
namespace {

namespace fs = std::filesystem;

// A run of adjacent string literals in a source file, with its text decoded.
struct Literal {
  size_t begin = 0, end = 0;
  std::string text;
};

void Utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

class Scanner {
 public:
  explicit Scanner(std::string s) : s_(std::move(s)) {}

  // All literal runs of the file; comments and character literals are skipped.
  std::vector<Literal> Runs() {
    std::vector<Literal> out;
    while (i_ < s_.size()) {
      if (Comment()) continue;
      char c = s_[i_];
      if (c == '\'') {
        // A digit separator (1'000) is not a character literal.
        if (i_ > 0 && std::isalnum(static_cast<unsigned char>(s_[i_ - 1]))) {
          i_++;
          continue;
        }
        i_++;
        while (i_ < s_.size() && s_[i_] != '\'') i_ += s_[i_] == '\\' ? 2 : 1;
        i_++;
        continue;
      }
      if (LiteralStart()) {
        Literal l;
        l.begin = i_;
        while (LiteralStart()) {
          l.text += One();
          Blank();
        }
        l.end = i_;
        out.push_back(std::move(l));
        continue;
      }
      i_++;
    }
    return out;
  }

 private:
  bool Comment() {
    if (s_.compare(i_, 2, "//") == 0) {
      size_t e = s_.find('\n', i_);
      i_ = e == std::string::npos ? s_.size() : e;
      return true;
    }
    if (s_.compare(i_, 2, "/*") == 0) {
      size_t e = s_.find("*/", i_ + 2);
      i_ = e == std::string::npos ? s_.size() : e + 2;
      return true;
    }
    return false;
  }
  void Blank() {
    while (i_ < s_.size()) {
      if (std::isspace(static_cast<unsigned char>(s_[i_]))) i_++;
      else if (!Comment()) break;
    }
  }
  bool WordBefore() const {
    return i_ > 0 && (std::isalnum(static_cast<unsigned char>(s_[i_ - 1])) || s_[i_ - 1] == '_');
  }
  bool LiteralStart() const {
    if (i_ >= s_.size()) return false;
    if (s_[i_] == '"') return true;
    if (WordBefore()) return false;
    return s_.compare(i_, 2, "R\"") == 0 || s_.compare(i_, 3, "u8\"") == 0;
  }
  std::string One() {
    std::string out;
    if (s_.compare(i_, 2, "u8") == 0) i_ += 2;
    if (s_[i_] == 'R') {
      size_t open = s_.find('(', i_);
      std::string delim = ")" + s_.substr(i_ + 2, open - i_ - 2) + "\"";
      size_t close = s_.find(delim, open);
      out = s_.substr(open + 1, close - open - 1);
      i_ = close + delim.size();
      return out;
    }
    i_++;
    while (i_ < s_.size() && s_[i_] != '"') {
      if (s_[i_] != '\\') {
        out += s_[i_++];
        continue;
      }
      char e = s_[i_ + 1];
      i_ += 2;
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'x': {
          unsigned v = 0;
          while (std::isxdigit(static_cast<unsigned char>(s_[i_]))) v = v * 16 + std::stoi(std::string(1, s_[i_++]), nullptr, 16);
          out += char(v);
          break;
        }
        case 'u': Utf8(out, std::stoul(s_.substr(i_, 4), nullptr, 16)); i_ += 4; break;
        default:
          if (e >= '0' && e <= '7') {
            unsigned v = e - '0';
            for (int k = 0; k < 2 && s_[i_] >= '0' && s_[i_] <= '7'; k++) v = v * 8 + (s_[i_++] - '0');
            out += char(v);
          } else {
            out += e;
          }
      }
    }
    i_++;
    return out;
  }

  std::string s_;
  size_t i_ = 0;
};

// Whether the text has a CJK ideograph, CJK punctuation, kana or a full-width form.
bool HasCJK(const std::string& s) {
  for (size_t i = 0; i + 2 < s.size(); i++) {
    auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xF0) != 0xE0) continue;
    unsigned cp = ((b & 0x0F) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                  (static_cast<unsigned char>(s[i + 2]) & 0x3F);
    if ((cp >= 0x3000 && cp <= 0x9FFF) || (cp >= 0xFF00 && cp <= 0xFFEF)) return true;
  }
  return false;
}

// The Simplified Chinese half of every text pair in src/: a literal with Chinese in it
// followed by a comma and another literal. The catalogs themselves and the sample data the
// skin previews draw are not texts of the program.
std::map<std::string, std::string> SourcePairs() {
  std::map<std::string, std::string> out;
  fs::path root = fs::path(ZOREL_SOURCE_DIR) / "src";
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    auto ext = e.path().extension();
    if (ext != ".cpp" && ext != ".h") continue;
    auto rel = fs::relative(e.path(), root).generic_string();
    if (rel.starts_with("i18n/") || rel == "ui/window/skinrender/fixture.cpp") continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    std::string text = buf.str();
    auto runs = Scanner(text).Runs();
    for (size_t k = 0; k + 1 < runs.size(); k++) {
      if (!HasCJK(runs[k].text)) continue;
      std::string between = text.substr(runs[k].end, runs[k + 1].begin - runs[k].end);
      between.erase(std::remove_if(between.begin(), between.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
                    between.end());
      if (between == ",") out.emplace(runs[k].text, rel);
    }
  }
  return out;
}

// The printf directives of a text in order (%s, %d, %[2]s, %w, %%…).
std::vector<std::string> Directives(std::string_view s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '%') continue;
    size_t j = i + 1;
    if (j < s.size() && s[j] == '[') {
      while (j < s.size() && s[j] != ']') j++;
      j++;
    }
    while (j < s.size() && std::string_view("-+ #0123456789.").find(s[j]) != std::string_view::npos) j++;
    // A percent sign not followed by a conversion ("125% に") is plain text.
    if (j < s.size() && (std::isalpha(static_cast<unsigned char>(s[j])) || s[j] == '%')) {
      out.emplace_back(s.substr(i, j - i + 1));
      i = j;
    }
  }
  return out;
}

TEST(Catalog, EveryTextPairHasBothLanguages) {
  auto pairs = SourcePairs();
  ASSERT_GT(pairs.size(), 500u) << "the scan of " << ZOREL_SOURCE_DIR << "/src found too few texts";
  std::vector<std::string> missing;
  for (const auto& [zh, file] : pairs) {
    for (int lang : {2, 3}) {
      if (!CatalogLookup(lang, zh)) missing.push_back(std::string(lang == 2 ? "ja" : "zh-Hant") + " " + file + ": " + zh);
    }
  }
  EXPECT_TRUE(missing.empty()) << missing.size() << " texts have no row:\n" << [&] {
    std::string s;
    for (const auto& m : missing) s += m + "\n";
    return s;
  }();
}

TEST(Catalog, RowsKeepTheDirectivesOfTheirKey) {
  for (const CatalogGroup& g : CatalogGroups()) {
    for (const CatalogEntry& e : g.entries) {
      auto want = Directives(e.zh);
      EXPECT_EQ(Directives(e.ja), want) << g.name << ": " << e.zh << " / " << e.ja;
      EXPECT_EQ(Directives(e.hant), want) << g.name << ": " << e.zh << " / " << e.hant;
    }
  }
}

// A text has one row: a second row, wherever it is, silently replaces the first one's words.
TEST(Catalog, EachTextHasOneRow) {
  std::map<std::string_view, std::string> first;
  for (const CatalogGroup& g : CatalogGroups()) {
    for (const CatalogEntry& e : g.entries) {
      auto [it, fresh] = first.emplace(e.zh, std::string(g.name));
      EXPECT_TRUE(fresh) << e.zh << ": in " << it->second << " and again in " << g.name;
    }
  }
}

// The scan sees pairs however they are written: concatenated, raw, escaped or in tables.
TEST(Catalog, ScannerReadsLiteralsAsTheCompilerDoes) {
  Scanner s(R"src(
    T("前" "后\n", "a" "b");  // "注释", "x"
    /* "块", "y" */ x = 1'000; c = '"';
    {"表格 %d", R"(raw)"},
    f(u8"前缀", "p");
    g("没有逗号") + "z";
  )src");
  auto runs = s.Runs();
  std::vector<std::string> texts;
  for (const auto& r : runs) texts.push_back(r.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"前后\n", "ab", "表格 %d", "raw", "前缀", "p", "没有逗号", "z"}));
  EXPECT_EQ(Directives("%s 和 %[2]d、%%、%5.1f、125% 的"), (std::vector<std::string>{"%s", "%[2]d", "%%", "%5.1f"}));
}

}  // namespace
}  // namespace zorel::i18n
