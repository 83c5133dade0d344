/*
 * Checks how similar behaviours are merged into one. A table of small lists pins the rules: same
 * type, then containment or eight shared words, with the higher score kept. A plain scan,
 * reference_collapse, spells out the same rules without an index, and the last test compares it
 * with collapse_similar_behaviors on large generated lists. The order of the results counts in
 * both tests, since a replacement takes over the position of what it replaces.
 */
#include "engine/observables/behaviours.hpp"
#include "shared/text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vt::observables {
namespace {

// Sets just the three fields that decide a collapse; the rest keep their defaults.
Behavior make(std::string type, std::string evidence, int32_t score) {
  Behavior b;
  b.behavior_type = std::move(type);
  b.evidence = std::move(evidence);
  b.score = score;
  return b;
}

std::vector<std::string> evidences(const std::vector<Behavior>& list) {
  std::vector<std::string> out;
  for (const Behavior& b : list) {
    out.push_back(b.evidence);
  }
  return out;
}

TEST(CollapseBehaviors, SharedWordsContainmentAndReplacement) {
  const std::string eight = "alpha bravo charlie delta echoes foxtrot golfs hotel";
  struct Case {
    std::string name;
    std::vector<Behavior> in;
    std::vector<std::string> expect;
  };
  // In the containment row the second evidence contains the first after normalising, but its equal
  // score leaves the first in place; "ran" is contained in that one and replaces it with 90. The
  // output holds the evidence as given, not its normalised form. In the row with "other", the
  // replacement stays in front although it came last.
  const Case cases[] = {
      {"eight shared words",
       {make("t", eight + " india", 60), make("t", "juliet " + eight + " kilos", 60)},
       {eight + " india"}},
      {"seven shared words",
       {make("t", "alpha bravo charlie delta echoes foxtrot golfs india", 60),
        make("t", "alpha bravo charlie delta echoes foxtrot golfs juliet", 60)},
       {"alpha bravo charlie delta echoes foxtrot golfs india",
        "alpha bravo charlie delta echoes foxtrot golfs juliet"}},
      {"words under four bytes do not count",
       {make("t", "one two six ten red sky car bus cat dog", 60),
        make("t", "one two six ten red sky car bus cat egg", 60)},
       {"one two six ten red sky car bus cat dog", "one two six ten red sky car bus cat egg"}},
      {"other types never collapse", {make("t", eight, 60), make("u", eight, 60)}, {eight, eight}},
      {"containment after normalising, either way",
       {make("t", "It ran  \u201Cx.exe\u201D", 60), make("t", "Then it ran \"X.EXE\" twice", 60),
        make("t", "ran", 90)},
       {"ran"}},
      {"a higher score takes the first match's place",
       {make("t", "first " + eight, 50), make("u", "other", 50), make("t", eight + " later", 70)},
       {eight + " later", "other"}},
      {"an equal score keeps the earlier one",
       {make("t", "first " + eight, 50), make("t", eight + " later", 50)},
       {"first " + eight}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(evidences(collapse_similar_behaviors(c.in)), c.expect);
  }
}

// The collapse as first stated: every kept behaviour of the type, in order.
std::vector<Behavior> reference_collapse(const std::vector<Behavior>& in) {
  auto norm = [](const std::string& e) { return text::to_lower(normalize_quotes_and_spaces(e)); };
  auto words = [](const std::string& n) {
    // A set, so a word repeated within one evidence counts once towards the eight.
    std::set<std::string> out;
    std::istringstream s(n);
    for (std::string w; s >> w;) {
      if (w.size() >= 4) {
        out.insert(w);
      }
    }
    return out;
  };
  std::vector<Behavior> out;
  std::vector<std::string> norms;
  std::vector<std::set<std::string>> word_sets;
  for (const Behavior& b : in) {
    const std::string nb = norm(b.evidence);
    const auto wb = words(nb);
    bool matched = false;
    // Stops at the first match, even if a later entry would match too. A replacement isn't
    // compared with the other kept entries either, so similar ones can remain side by side.
    for (size_t i = 0; i < out.size() && !matched; ++i) {
      if (out[i].behavior_type != b.behavior_type) {
        continue;
      }
      const std::string& nk = norms[i];
      size_t shared = 0;
      for (const std::string& w : word_sets[i]) {
        shared += wb.count(w);
      }
      // An empty evidence is found in any string, so it matches the first kept behaviour of its
      // type.
      if (nk.find(nb) != std::string::npos || nb.find(nk) != std::string::npos || shared >= 8) {
        if (b.score > out[i].score) {
          // The three lists run in parallel; later comparisons must see the text and words of the
          // new entry, not those of the old one.
          out[i] = b;
          norms[i] = nb;
          word_sets[i] = wb;
        }
        matched = true;
      }
    }
    if (!matched) {
      out.push_back(b);
      norms.push_back(nb);
      word_sets.push_back(wb);
    }
  }
  return out;
}

// Many behaviours per type, so the index is in use: the result must be the plain scan's.
TEST(CollapseBehaviors, LargeListsMatchThePlainScan) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(7);
  std::vector<std::string> vocab;
  for (int i = 0; i < 60; ++i) {
    // The numbers are distinct because 101 is prime. Some words come out too short to count: i =
    // 41 gives 1517 % 101 = 2 and thus "w2q", three bytes.
    vocab.push_back("w" + std::to_string(i * 37 % 101) + (i % 3 == 0 ? "xyz" : "q"));
  }
  vocab.push_back("and");
  vocab.push_back("the");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<Behavior> in;
    for (int i = 0; i < 2500; ++i) {
      std::string e;
      if (!in.empty() && rng() % 8 == 0) {
        // A piece of an earlier evidence, or an earlier evidence inside a longer one.
        const std::string& from = in[rng() % in.size()].evidence;
        // The start is at most half the length, so substr can't throw, and it cuts off a count
        // that runs past the end.
        size_t a = rng() % (from.size() / 2 + 1);
        e = rng() % 2 == 0 ? from.substr(a, from.size() / 2 + 12) : "pre " + from + " post";
      } else {
        size_t topic = rng() % 20;
        size_t n = 5 + rng() % 12;
        for (size_t w = 0; w < n; ++w) {
          // Words come from a window of 14 neighbours in the first round and 24 in the second, so
          // evidences with close topics often share eight words, less often in the wider window.
          e += (w ? " " : "") + vocab[(topic + rng() % (14 + round * 10)) % vocab.size()];
        }
      }
      // Scores span 45 to 100, which gives both ties and replacements.
      in.push_back(make("type" + std::to_string(rng() % 3), e, 45 + static_cast<int32_t>(rng() % 56)));
    }
    auto expect = reference_collapse(in);
    auto got = collapse_similar_behaviors(in);
    // Guards the test itself: with over 150 kept across three types, at least one type holds more
    // than 50.
    EXPECT_GT(expect.size(), 150u);
    ASSERT_EQ(got.size(), expect.size());
    for (size_t i = 0; i < got.size(); ++i) {
      // Position by position, so a right set in the wrong order fails as well.
      ASSERT_EQ(got[i].evidence, expect[i].evidence) << i;
      ASSERT_EQ(got[i].score, expect[i].score) << i;
    }
  }
}

}  // namespace
}  // namespace vt::observables
