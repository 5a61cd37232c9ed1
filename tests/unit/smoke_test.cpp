#include "support/command_fixture.hpp"
namespace qv::test {
// One command through the real dispatch must bring an answer, not an error.
TEST_F(CommandTest, Smoke) { EXPECT_TRUE(call("get_app_info").has_value()); }
}
