#include "tcp/io_copy.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

namespace zuknet {
namespace {

// Two connected socket pairs: the loop reads from `in` and writes to `out`; the test writes
// into in.peer and reads from out.peer.
struct Pair {
  Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds), 0); }
  ~Pair() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  int end() const { return fds[0]; }
  int peer() const { return fds[1]; }
  void ClosePeer() {
    ::close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

std::string Drain(int fd) {
  std::string out;
  char buf[256];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

void Put(int fd, const std::string& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// What one run of a copy loop reported.
struct CopyRun {
  std::atomic<int64_t> counter{0};
  std::vector<std::string> seen;  // the reads, as the receive hook saw them
  std::string endText;
  bool writeSide = false;
  int ends = 0;
  int finishes = 0;

  IoCopyEndFunc End() {
    return [this](const utils::Error& err, bool write) {
      endText = err.Text();
      writeSide = write;
      ++ends;
    };
  }
  std::function<void()> Finish() {
    return [this] { ++finishes; };
  }
  IoRecvHookFunc Hook() {
    return [this](const utils::Bytes& buf) { seen.emplace_back(buf.begin(), buf.end()); };
  }
};

const IoBufMakerFunc kSmallBuf = [] { return utils::Bytes(4); };

TEST(IoCopy, CopiesEachReadUntilTheReadSideEnds) {
  Pair in, out;
  Put(in.peer(), "abcdefghij");
  in.ClosePeer();
  CopyRun run;
  DoIoCopy(out.end(), in.end(), &run.counter, run.End(), run.Finish(), kSmallBuf, run.Hook(), {});
  EXPECT_EQ(Drain(out.peer()), "abcdefghij");
  EXPECT_EQ(run.seen, (std::vector<std::string>{"abcd", "efgh", "ij"}));  // one read of at most 4 bytes each
  EXPECT_EQ(run.counter.load(), 10);
  EXPECT_EQ(run.endText, "EOF");
  EXPECT_FALSE(run.writeSide);
  EXPECT_EQ(run.ends, 1);
  EXPECT_EQ(run.finishes, 1);
}

TEST(IoCopy, AWriteFailureEndsTheLoopOnTheWriteSide) {
  Pair in, out;
  out.ClosePeer();
  Put(in.peer(), "xy");
  CopyRun run;
  DoIoCopyEx(out.end(), in.end(), &run.counter, run.End(), run.Finish(), kSmallBuf, nullptr, nullptr, {});
  EXPECT_TRUE(run.writeSide);
  EXPECT_NE(run.endText.find("write"), std::string::npos) << run.endText;
  EXPECT_EQ(run.finishes, 1);
}

TEST(IoCopy, ConverterResultIsWrittenAndAnEmptyOneWritesNothing) {
  Pair in, out;
  Put(in.peer(), "keepdropkeep");
  in.ClosePeer();
  CopyRun run;
  const IoConvertFunc convert = [](utils::Bytes buf) {
    if (std::string(buf.begin(), buf.end()) == "drop") return utils::Bytes();
    for (auto& b : buf) b = static_cast<uint8_t>(std::toupper(b));
    return buf;
  };
  DoIoCopyEx(out.end(), in.end(), &run.counter, run.End(), run.Finish(), kSmallBuf, run.Hook(), convert, {});
  EXPECT_EQ(Drain(out.peer()), "KEEPKEEP");
  EXPECT_EQ(run.seen, (std::vector<std::string>{"keep", "drop", "keep"}));  // the hook sees what was read
  EXPECT_EQ(run.counter.load(), 12);
  EXPECT_EQ(run.endText, "EOF");
}

TEST(IoCopy, AMissingReadSocketEndsAtOnce) {
  Pair out;
  CopyRun run;
  DoIoCopyEx(out.end(), -1, nullptr, run.End(), run.Finish(), kSmallBuf, nullptr, nullptr, {});
  EXPECT_EQ(run.endText, "conn(from) is nil");
  EXPECT_FALSE(run.writeSide);
  EXPECT_EQ(run.finishes, 1);
}

TEST(IoCopy, AFailingHookStillRunsTheFinishingCallback) {
  Pair in, out;
  Put(in.peer(), "x");
  CopyRun run;
  EXPECT_THROW(DoIoCopy(out.end(), in.end(), nullptr, run.End(), run.Finish(), kSmallBuf,
                        [](const utils::Bytes&) { throw std::runtime_error("hook"); }, {}),
               std::runtime_error);
  EXPECT_EQ(run.ends, 0);
  EXPECT_EQ(run.finishes, 1);
}

}  // namespace
}  // namespace zuknet
