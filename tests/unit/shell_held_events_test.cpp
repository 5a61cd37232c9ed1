// The events held until the page listens: kept in order, each delivered once,
// each dropped at its own limit only.
#include <gtest/gtest.h>

#include "shell/held_events.hpp"
#include "support/temp_folder.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using Held = std::vector<HeldEvent>;

TEST(HeldEvents, AreTakenInOrderOnceEach) {
  HeldEvents held;
  held.hold({"paths", "[\"/a\"]"}, 30s);
  held.hold({"other", "1"}, 30s);
  held.hold({"paths", "[\"/b\"]"}, 30s);
  EXPECT_EQ(held.take("paths"), (Held{{"paths", "[\"/a\"]"}, {"paths", "[\"/b\"]"}}));
  EXPECT_EQ(held.take("paths"), Held{});
  EXPECT_EQ(held.take("other"), (Held{{"other", "1"}}));
  EXPECT_EQ(held.size(), 0u);
}

TEST(HeldEvents, EachIsDroppedAtItsOwnLimit) {
  HeldEvents held;
  held.hold({"paths", "first"}, 20ms);
  held.hold({"paths", "second"}, 10min);
  // The first one's limit runs out; the second one stays held.
  ASSERT_TRUE(test::eventually([&] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return held.size() == 1;
  }));
  EXPECT_EQ(held.take("paths"), (Held{{"paths", "second"}}));
}

}  // namespace
}  // namespace qv
