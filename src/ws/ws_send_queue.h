// zuknet::WsSendQueue: the frames waiting for one WebSocket server connection, bounded in
// frames and in bytes.
//
// The connection's deliveries Push the frame texts and return at once; one writer task at a
// time, posted on the hub's pool in a group of its own (keyed by the queue itself), writes them
// in push order with the write function. So a peer that stops reading holds up only its writer
// task, while its deliveries keep draining from the hub's pool: what waits for it is the frames
// here, at most kMaxFrames of them and kMaxBytes in all (a frame always enters an empty queue,
// whatever its size). A push over either bound is refused, and its frame is dropped: the peer
// that falls behind loses messages, the host does not grow by what a publisher sends it.
//
// Texts are shared: a message that goes to many connections is held once, however many queues
// it waits in. Close drops what waits and refuses later pushes; a writer task that runs then
// ends after the frame it is writing. Every member may be used from any thread; the write
// function runs on the writer task without the queue's lock.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "runtime/pool/multi_group_task.h"

namespace zuknet {

class WsSendQueue : public utils::Object {
 public:
  static constexpr size_t kMaxFrames = 10240;
  static constexpr size_t kMaxBytes = 1024 * 1024;

  using Text = std::shared_ptr<const std::string>;
  // Writes one frame and handles its own failure (the queue goes on with the next frame).
  using WriteFunc = std::function<void(const std::string& text)>;

  // The pool is held weakly: its group table holds the queue as a key.
  WsSendQueue(const utils::MultiGroupTaskRef& pool, WriteFunc write) : pool_(pool), write_(std::move(write)) {}

  // Queues text and starts the writer task when none runs. Fails, dropping text, with
  // "尚未建立连接" once closed, "发送队列超过堆积数量[10240]！" or "发送队列超过堆积字节数[1048576]！"
  // when full, "[停止工作]不能压入任务" when the pool is gone, or with the pool's refusal of the
  // writer task.
  utils::Error Push(Text text);
  void Close();

 private:
  void Drain();

  const std::weak_ptr<utils::MultiGroupTask> pool_;
  const WriteFunc write_;
  std::mutex mu_;
  std::deque<Text> frames_;  // guarded by mu_, as are the three below
  size_t bytes_ = 0;
  bool writing_ = false;  // a writer task is posted or running
  bool closed_ = false;
};

}  // namespace zuknet
