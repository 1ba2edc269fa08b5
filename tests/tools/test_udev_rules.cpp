// The udev rules give the person at the seat and the plugdev group every HID family the
// library opens.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "library/link/link.h"

namespace {

std::vector<std::string> RuleLines() {
  std::ifstream f(KESTRUM_SOURCE_DIR "/tools/udev/70-kestrum.rules");
  std::vector<std::string> lines;
  for (std::string l; std::getline(f, l);)
    if (!l.empty() && l[0] != '#') lines.push_back(l);
  return lines;
}

bool Has(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

TEST(UdevRules, EveryHidFamilyOfTheLibraryIsMatched) {
  const std::vector<std::string> lines = RuleLines();
  ASSERT_FALSE(lines.empty());
  for (const char* prefix : {"NQ", "KP", "ZB", "AB"}) {
    uint16_t vid = 0;
    uint8_t high = 0;
    HidFamily(prefix, &vid, &high);
    char ids[96];
    std::snprintf(ids, sizeof ids, "ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%02x??\"", vid, high);
    bool found = false;
    for (const std::string& l : lines)
      found = found || (Has(l, ids) && Has(l, "hidraw") && Has(l, "GOTO=\"kestrum_access\""));
    EXPECT_TRUE(found) << prefix << ": no hidraw rule with " << ids;
  }
}

TEST(UdevRules, MatchedNodesGoToTheSeatAndThePlugdevGroup) {
  const std::vector<std::string> lines = RuleLines();
  size_t access = lines.size(), end = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "LABEL=\"kestrum_access\"") access = i;
    if (lines[i] == "LABEL=\"kestrum_end\"") end = i;
  }
  ASSERT_LT(access + 1, end) << "labels missing or out of order";
  // The group for servers, and the seat's tag (added to, never replacing, other tags) that
  // gives the logged-in user access without a group.
  EXPECT_EQ(lines[access + 1], "MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\"");
  // Only the matched nodes carry the tag.
  for (size_t i = 0; i < lines.size(); ++i)
    if (i != access + 1) {
      EXPECT_FALSE(Has(lines[i], "uaccess")) << lines[i];
    }
  // Only matched nodes reach the assignment: the rules before it end in a jump.
  ASSERT_GT(access, 0u);
  EXPECT_EQ(lines[access - 1], "GOTO=\"kestrum_end\"");
  // Every jump goes to one of the two labels.
  for (const std::string& l : lines) {
    size_t g = l.find("GOTO=\"");
    if (g == std::string::npos) continue;
    std::string target = l.substr(g + 6, l.find('"', g + 6) - g - 6);
    EXPECT_TRUE(target == "kestrum_access" || target == "kestrum_end") << l;
  }
}

}  // namespace
