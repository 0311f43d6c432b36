// A listener's budget admits up to its cap and its peers' shares, gives places back with the
// tickets, and reports refusals once a run and at most once every ten seconds, however a peer
// interleaves admitted and refused connections.
#include "platform/net/connection_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::net::ConnectionBudget;

TEST(ConnectionBudget, SharesCapsAndReportsThatNoPeerCanTurnIntoALogFlood) {
  const auto budget = ConnectionBudget::New({.max_connections = 4, .per_peer = 2, .fds_per_connection = 1});
  std::vector<std::string> reports;
  const auto admit = [&](const std::string& peer) {
    return budget->Admit(peer, [&](const std::string& refusal) { reports.push_back(refusal); });
  };
  ConnectionBudget::Ticket a1 = admit("a"), a2 = admit("a");
  ASSERT_TRUE(a1 && a2);
  EXPECT_FALSE(admit("a"));  // over its share: the first refusal is reported
  EXPECT_FALSE(admit("a"));  // the same run
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "too many connections from one address (2)");
  ConnectionBudget::Ticket b1 = admit("b"), b2 = admit("b");
  ASSERT_TRUE(b1 && b2);
  EXPECT_FALSE(admit("c"));  // the listener is full
  EXPECT_EQ(budget->Live(), 4u);

  // A peer that frees one place, takes it again and is refused once more, over and over.
  for (int i = 0; i < 100; ++i) {
    b2.Release();
    b2 = admit("b");
    ASSERT_TRUE(b2);
    EXPECT_FALSE(admit("b"));
  }
  EXPECT_EQ(reports.size(), 1u) << "refusals within ten seconds of a report are not reported again";

  a1.Release();
  a2.Release();
  EXPECT_EQ(budget->Live(), 2u);
  EXPECT_TRUE(admit("c"));
}

}  // namespace
