#include "tcp/io_copy.h"

#include <string>
#include <utility>

#include "platform/net/socket_io.h"
#include "tcp/tcp_read_size.h"

namespace zuknet {

using utils::Error;

namespace {

// The copy loop of both variants.
void CopyLoop(int to, int from, std::atomic<int64_t>* counter, const IoCopyEndFunc& onEnd,
              const IoBufMakerFunc& makeBuf, const IoRecvHookFunc& onRecv, const IoConvertFunc& convert,
              std::chrono::milliseconds write_stall) {
  TcpReadSize pace;
  for (;;) {
    if (from < 0) {
      if (onEnd) onEnd(Error::New("conn(from) is nil"), false);
      return;
    }
    utils::Bytes buf = makeBuf ? makeBuf() : utils::Bytes();
    const bool paced = buf.empty();
    if (paced) buf.resize(pace.Next());
    size_t n = 0;
    if (Error err = platform::net::ReadSome(from, buf, n)) {
      if (onEnd) onEnd(err, false);
      return;
    }
    if (paced) pace.Took(n);
    buf.resize(n);
    if (counter != nullptr) counter->fetch_add(static_cast<int64_t>(n), std::memory_order_relaxed);
    if (onRecv) onRecv(buf);
    if (convert) buf = convert(std::move(buf));
    if (buf.empty()) continue;
    size_t written = 0;
    if (Error err = platform::net::WriteAllUnlessStalled(to, buf, write_stall, written)) {
      if (onEnd) onEnd(err, true);
      return;
    }
  }
}

void RunCopy(int to, int from, std::atomic<int64_t>* counter, const IoCopyEndFunc& onEnd,
             const std::function<void()>& onFinish, const IoBufMakerFunc& makeBuf,
             const IoRecvHookFunc& onRecv, const IoConvertFunc& convert,
             std::chrono::milliseconds write_stall) {
  try {
    CopyLoop(to, from, counter, onEnd, makeBuf, onRecv, convert, write_stall);
  } catch (...) {
    if (onFinish) onFinish();
    throw;
  }
  if (onFinish) onFinish();
}

}  // namespace

void DoIoCopy(int to, int from, std::atomic<int64_t>* counter, const IoCopyEndFunc& onEnd,
              const std::function<void()>& onFinish, const IoBufMakerFunc& makeBuf,
              const IoRecvHookFunc& onRecv, std::chrono::milliseconds write_stall) {
  RunCopy(to, from, counter, onEnd, onFinish, makeBuf, onRecv, nullptr, write_stall);
}

void DoIoCopyEx(int to, int from, std::atomic<int64_t>* counter, const IoCopyEndFunc& onEnd,
                const std::function<void()>& onFinish, const IoBufMakerFunc& makeBuf,
                const IoRecvHookFunc& onRecv, const IoConvertFunc& convert,
                std::chrono::milliseconds write_stall) {
  RunCopy(to, from, counter, onEnd, onFinish, makeBuf, onRecv, convert, write_stall);
}

}  // namespace zuknet
