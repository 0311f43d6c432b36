#include "tcp/tcp_server_connection.h"

#include <algorithm>
#include <span>
#include <utility>

#include "foundation/core/locked_field.h"
#include "foundation/files/files.h"
#include "foundation/text/date_helpers.h"
#include "foundation/threads/panic.h"
#include "foundation/variant/sprintf.h"
#include "platform/net/socket_io.h"
#include "tcp/tcp_server.h"

namespace zuknet {

using utils::Error;
using utils::Sprintf;

namespace {

const char* const kClosedText = "连接已经关闭";

}  // namespace

TcpServerClientConnection::TcpServerClientConnection(Passkey, platform::net::Socket socket,
                                                     std::string remote, std::shared_ptr<TcpServer> owner)
    : handle_(utils::NextObjectDNA()),
      remoteAddr_(std::move(remote)),
      owner_(std::move(owner)),
      sendMonitor_(utils::NewMonitorSpeedSizeRec()),
      recvMonitor_(utils::NewMonitorSpeedSizeRec()),
      socket_(std::move(socket)) {
  sendMonitor_->Id = Sprintf("%s_%d_send", owner_->GetId(), handle_);
  recvMonitor_->Id = Sprintf("%s_%d_recv", owner_->GetId(), handle_);
  latch_.Attach(socket_.fd());
}

void TcpServerClientConnection::MarkConnected() {
  std::lock_guard lock(mu_);
  connecttime_ = owner_->clock().Now();
  connectSteady_ = owner_->clock().Steady();
}

void TcpServerClientConnection::Run() {
  Error readError;
  utils::RunWithPanicHandler([&] {
    if (owner_->GetUseQueueSend()) {
      Error unstarted;  // without a thread now, every queued send tries again and reports the cause
      CheckStartTask(unstarted);
    }
    const auto self = std::static_pointer_cast<TcpServerClientConnection>(shared_from_this());
    // Reads land in one block; each is handed on as a fresh buffer of exactly the bytes read,
    // which the callback keeps. A queue that holds many small reads so holds what it counts.
    utils::Bytes block(TcpServer::BlockRecvSize);
    for (;;) {
      size_t n = 0;
      readError = platform::net::ReadSome(socket_.fd(), block, n);
      if (readError) return;
      utils::Bytes buf(block.begin(), block.begin() + static_cast<ptrdiff_t>(n));
      if (owner_->GetMonitorFlag() > 0) recvMonitor_->Delta(static_cast<int64_t>(n));
      recvbytes_.fetch_add(static_cast<int64_t>(n), std::memory_order_relaxed);
      {
        std::lock_guard lock(mu_);
        lastrecvtime_ = owner_->clock().Now();
        lastRecvSteady_ = owner_->clock().Steady();
      }
      if (owner_->OnRecvBufEvent) owner_->OnRecvBufEvent(self, std::move(buf));
    }
  });
  // A failure inside the loop (already reported by the panic handler) ends the connection too.
  if (!readError) readError = Error::New("receive loop failed");
  RequestDisconnect(Sprintf("%s 处理接受请求时出现了异常: %v", remoteAddr_, readError.Text()));
  Close();
}

void TcpServerClientConnection::Close() {
  std::shared_ptr<TcpSendQueue> task;
  {
    std::lock_guard lock(queue_mu_);
    queueClosed_ = true;
    task = std::move(sendTask_);
  }
  // The socket is already shut down, so a write in progress fails at once; the worker must be
  // gone before the descriptor is closed, or a late write could reach a reused descriptor.
  if (task != nullptr) {
    // Buffers still queued are dropped unsent; a sender waiting for one learns it was not sent.
    const utils::Time now = owner_->clock().Now();
    for (const TcpSendQueue::Entry& unsent : task->Stop()) {
      if (unsent.done) unsent.done(0, now, Error::New(kClosedText));
    }
  }
  {
    std::lock_guard lock(write_mu_);
    latch_.Detach();
    socket_.Close();
  }
  {
    std::lock_guard lock(mu_);
    distime_ = owner_->clock().Now();
  }
  owner_->removeOnline(std::static_pointer_cast<TcpServerClientConnection>(shared_from_this()));
}

void TcpServerClientConnection::RequestDisconnect(const std::string& reason) {
  int open = 0;
  if (closeFlag_.compare_exchange_strong(open, 1, std::memory_order_acq_rel)) {
    std::lock_guard lock(mu_);
    disReason_ = reason;
  }
  latch_.Trip();
}

Error TcpServerClientConnection::Send(SharedBytes buf) {
  if (owner_->GetUseQueueSend()) return PostSendBuffer(std::move(buf));
  return DirectlySendBuffer(buf).second;
}

std::pair<int, Error> TcpServerClientConnection::DirectlySendBuffer(const SharedBytes& buf) {
  if (Closed()) return {0, Error::New(kClosedText)};
  owner_->CountWrites(1, 0);
  size_t written = 0;
  Error err;
  {
    std::lock_guard lock(write_mu_);
    err = socket_.valid() ? platform::net::WriteAll(socket_.fd(), buf.span(), written)
                          : Error::New(kClosedText);
  }
  if (err) {
    RequestDisconnect(Sprintf("[%s]处理发送数据时出现了异常:%v", remoteAddr_, err.Text()));
  } else {
    CountSent(written, 1);
  }
  owner_->CountWrites(0, 1);
  return {static_cast<int>(written), err};
}

void TcpServerClientConnection::CountSent(size_t size, size_t items) {
  if (size == 0 && items == 0) return;
  if (owner_->GetMonitorFlag() > 0)
    sendMonitor_->DeltaItems(static_cast<int64_t>(size), static_cast<int64_t>(items));
  {
    std::lock_guard lock(mu_);
    lastsendtime_ = owner_->clock().Now();
    lastSendSteady_ = owner_->clock().Steady();
  }
  sendbytes_.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
}

std::shared_ptr<TcpSendQueue> TcpServerClientConnection::CheckStartTask(Error& err) {
  // Made under the lock: a sender that comes while the queue is being made waits for it.
  std::lock_guard lock(queue_mu_);
  if (sendTask_ != nullptr) return sendTask_;
  if (queueClosed_) {
    err = Error::New(kClosedText);
    return nullptr;
  }
  std::weak_ptr<TcpServerClientConnection> weak =
      std::static_pointer_cast<TcpServerClientConnection>(shared_from_this());
  sendTask_ = TcpSendQueue::Start(
      [weak](std::vector<TcpSendQueue::Entry>& batch) {
        if (const auto self = weak.lock()) self->OnSendQueueWork(batch);
      },
      [weak](const SharedBytes& buf) {
        const auto self = weak.lock();
        return self == nullptr ? size_t{0} : self->TryWriteNow(buf);
      },
      err);
  return sendTask_;
}

Error TcpServerClientConnection::Post(SharedBytes buf, SendDoneFunc2 done) {
  Error err;
  const std::shared_ptr<TcpSendQueue> task = CheckStartTask(err);
  if (task == nullptr) return err;
  return task->Push(std::move(buf), std::move(done));
}

Error TcpServerClientConnection::PostSendBuffer(SharedBytes buf) {
  Error err = Post(std::move(buf), nullptr);
  if (err) RecordWarning(err);
  return err;
}

// A receiver that fell behind has every buffer of a stream refused, as a rule with one error
// made once; the text changes only with the second or the error, so it is made again only when
// either is another (an equal text in another error is made again, which is only slower).
void TcpServerClientConnection::RecordWarning(const Error& err) {
  const utils::Time now = utils::Time::Now();
  std::lock_guard lock(mu_);
  if (now.Unix() == lastWarningSec_ && err == lastWarningError_) return;
  lastWarningSec_ = now.Unix();
  lastWarningError_ = err;
  lastWarning_ = Sprintf("[%s]投递发送异常:%s", utils::DateTimeString2(now), err.Text());
}

Error TcpServerClientConnection::PostSendBufferFunc(SharedBytes buf, SendDoneFunc done) {
  if (done == nullptr) return Post(std::move(buf), nullptr);
  return Post(std::move(buf), [done = std::move(done)](int n, utils::Time, const Error& err) { done(n, err); });
}

Error TcpServerClientConnection::PostSendBufferFunc2(SharedBytes buf, SendDoneFunc2 done) {
  return Post(std::move(buf), std::move(done));
}

// The sender's own write on an idle queue. It fails as the worker's write would (the disconnect
// requested with the same reason, the write counted as started and finished); a closed
// connection leaves the buffer to the worker, which answers it as it answers every buffer then.
size_t TcpServerClientConnection::TryWriteNow(const SharedBytes& buf) {
  const std::span<const uint8_t> bytes = buf.span();
  if (Closed()) return bytes.size();
  owner_->CountWrites(1, 0);
  size_t written = 0;
  Error failure;
  {
    std::lock_guard lock(write_mu_);
    failure = socket_.valid() ? platform::net::WriteAvailable(socket_.fd(), bytes, written)
                              : Error::New(kClosedText);
  }
  if (failure) {
    RequestDisconnect(Sprintf("[%s]处理发送数据时出现了异常:%v", remoteAddr_, failure.Text()));
    owner_->CountWrites(0, 1);
    return 0;
  }
  if (written < bytes.size()) {
    // The worker writes the rest and counts the buffer as its write.
    owner_->CountWrites(-1, 0);
    CountSent(written, 0);
    return bytes.size() - written;
  }
  CountSent(written, 1);
  owner_->CountWrites(0, 1);
  return 0;
}

// The batch goes out as one gathered write, which ends as the buffers written one after another
// would: those before a failure were written whole, the failing one in part, and the ones after it
// meet the disconnect the failure requested ("连接已经关闭", not counted as started).
void TcpServerClientConnection::OnSendQueueWork(std::vector<TcpSendQueue::Entry>& batch) {
  const utils::Time started = owner_->clock().Now();
  // Made per batch, so that an idle connection keeps nothing of a burst.
  std::vector<std::span<const uint8_t>> gather;
  gather.reserve(batch.size());
  for (const auto& entry : batch) gather.push_back(entry.buf.span().subspan(entry.sent));
  const auto answer = [&](size_t from, size_t to, const Error& err) {
    for (size_t i = from; i < to; ++i) {
      if (batch[i].done) batch[i].done(err ? 0 : static_cast<int>(gather[i].size()), started, err);
    }
  };
  const size_t n = batch.size();
  if (Closed()) return answer(0, n, Error::New(kClosedText));
  owner_->CountWrites(static_cast<int>(n), 0);
  size_t written = 0;
  Error failure;
  {
    std::lock_guard lock(write_mu_);
    failure = socket_.valid() ? platform::net::WriteAllGathered(socket_.fd(), gather, written)
                              : Error::New(kClosedText);
  }
  if (!failure) {
    CountSent(written, n);
    owner_->CountWrites(0, static_cast<int>(n));
    return answer(0, n, Error());
  }
  RequestDisconnect(Sprintf("[%s]处理发送数据时出现了异常:%v", remoteAddr_, failure.Text()));
  size_t whole = 0, wholeBytes = 0;
  while (whole < n && wholeBytes + gather[whole].size() <= written) {
    wholeBytes += gather[whole++].size();
  }
  const size_t tried = std::min(whole + 1, n);
  CountSent(wholeBytes, whole);
  owner_->CountWrites(static_cast<int>(tried) - static_cast<int>(n), static_cast<int>(tried));
  answer(0, whole, Error());
  if (whole < n && batch[whole].done)
    batch[whole].done(static_cast<int>(written - wholeBytes), started, failure);
  answer(tried, n, Error::New(kClosedText));
}

utils::Time TcpServerClientConnection::GetConnectedTime() const {
  return utils::ReadLocked(mu_, connecttime_);
}

std::string TcpServerClientConnection::GetDisReason() const { return utils::ReadLocked(mu_, disReason_); }

uint64_t TcpServerClientConnection::GetDroppedCount() const {
  std::lock_guard lock(queue_mu_);
  return sendTask_ == nullptr ? 0 : sendTask_->Dropped();
}

std::string TcpServerClientConnection::GetLastWarning() const { return utils::ReadLocked(mu_, lastWarning_); }

utils::Time TcpServerClientConnection::GetLastActivityT() const {
  std::lock_guard lock(mu_);
  utils::Time latest;
  for (const utils::Time& t : {connecttime_, lastrecvtime_, lastsendtime_}) {
    if (!t.IsZero() && (latest.IsZero() || t.After(latest))) latest = t;
  }
  return latest;
}

std::optional<utils::SteadyTime> TcpServerClientConnection::LastActivitySteady() const {
  std::lock_guard lock(mu_);
  std::optional<utils::SteadyTime> latest;
  for (const auto& t : {connectSteady_, lastRecvSteady_, lastSendSteady_}) {
    if (t && (!latest || *t > *latest)) latest = t;
  }
  return latest;
}

utils::Duration TcpServerClientConnection::GetTimeOut() const {
  const auto last = LastActivitySteady();
  if (!last) return utils::Duration(0);
  return std::chrono::duration_cast<utils::Duration>(owner_->clock().Steady() - *last);
}

std::string TcpServerClientConnection::Status() const {
  std::string text;
  {
    std::lock_guard lock(mu_);
    if (!distime_.IsZero()) {
      text =
          Sprintf("状态:离线(%s), 连接时长:%s", disReason_, utils::DurationStr(distime_.Sub(connecttime_)));
    } else {
      text = Sprintf("状态:在线, 连接时长:%s", utils::DurationStr(owner_->clock().Now().Sub(connecttime_)));
    }
  }
  return text + "," +
         Sprintf("sendbytes:%s, recvbytes:%s", utils::HumanFilesizeU(static_cast<uint64_t>(GetSendBytes())),
                 utils::HumanFilesizeU(static_cast<uint64_t>(GetRecvBytes())));
}

}  // namespace zuknet
