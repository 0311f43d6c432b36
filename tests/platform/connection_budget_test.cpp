// A listener's budget admits up to its cap and its peers' shares, gives places back with the
// tickets, and reports refusals once a run and at most once every ten seconds, however a peer
// interleaves admitted and refused connections.
#include "platform/net/connection_budget.h"

#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netdb.h>

#include <string>
#include <vector>

#include "platform/net/peer_addr.h"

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

// A listener that leaves the operator unshared holds the operator's address to its cap alone;
// every other address, loopback ones included, keeps its share.
TEST(ConnectionBudget, TheOperatorsAddressCanBeHeldToNoShare) {
  const auto budget = ConnectionBudget::New(
      {.max_connections = 6, .per_peer = 2, .fds_per_connection = 1, .operator_unshared = true});
  ConnectionBudget::Refusal why;
  std::vector<ConnectionBudget::Ticket> held;
  for (int i = 0; i < 2; ++i) held.push_back(budget->Admit("127.0.0.2", why));
  EXPECT_FALSE(budget->Admit("127.0.0.2", why));
  EXPECT_EQ(why, ConnectionBudget::Refusal::kPeerShare);
  for (int i = 0; i < 4; ++i) {
    held.push_back(budget->Admit(i % 2 ? "127.0.0.1" : "::1", why));
    EXPECT_TRUE(held.back()) << i;
  }
  EXPECT_FALSE(budget->Admit("127.0.0.1", why));
  EXPECT_EQ(why, ConnectionBudget::Refusal::kListenerFull);
}

// The operator's addresses: loopback's first address in both families, and the addresses of the
// machine's own interfaces; the rest of the loopback range and names are not.
TEST(ConnectionBudget, OperatorHostsAreTheLoopbackAndTheMachinesOwnAddresses) {
  using platform::net::IsOperatorHost;
  for (const char* host : {"127.0.0.1", "::1", "::ffff:127.0.0.1"}) EXPECT_TRUE(IsOperatorHost(host)) << host;
  for (const char* host : {"127.0.0.2", "0.0.0.0", "::", "localhost", "192.0.2.1", "2001:db8::1", ""}) {
    EXPECT_FALSE(IsOperatorHost(host)) << host;
  }
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || (a->ifa_addr->sa_family != AF_INET && a->ifa_addr->sa_family != AF_INET6)) continue;
    const socklen_t len = a->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    char text[NI_MAXHOST];
    ASSERT_EQ(getnameinfo(a->ifa_addr, len, text, sizeof text, nullptr, 0, NI_NUMERICHOST), 0);
    std::string host = text;
    if (const size_t zone = host.find('%'); zone != std::string::npos) continue;  // link-local with a zone
    EXPECT_TRUE(IsOperatorHost(host)) << a->ifa_name << " " << host;
  }
  freeifaddrs(list);
}

}  // namespace
