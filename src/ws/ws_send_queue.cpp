#include "ws/ws_send_queue.h"

#include "foundation/variant/sprintf.h"

namespace zuknet {

utils::Error WsSendQueue::Push(Text text) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return utils::Error::New("尚未建立连接");
    if (frames_.size() >= kMaxFrames) return utils::Error::New(utils::Sprintf("发送队列超过堆积数量[%d]！", kMaxFrames));
    if (!frames_.empty() && bytes_ + text->size() > kMaxBytes) {
      return utils::Error::New(utils::Sprintf("发送队列超过堆积字节数[%d]！", kMaxBytes));
    }
    bytes_ += text->size();
    frames_.push_back(std::move(text));
    if (writing_) return {};
    writing_ = true;
  }
  auto self = std::static_pointer_cast<WsSendQueue>(shared_from_this());
  const auto pool = pool_.lock();
  utils::Error err = pool ? pool->PostTaskFunc(utils::Variant(utils::ObjectRef(self)), [self] { self->Drain(); })
                          : utils::Error::New("[停止工作]不能压入任务");
  if (err) {
    // No writer will come: what waits would wait for good.
    std::lock_guard lock(mu_);
    frames_.clear();
    bytes_ = 0;
    writing_ = false;
  }
  return err;
}

void WsSendQueue::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  frames_.clear();
  bytes_ = 0;
}

void WsSendQueue::Drain() {
  for (;;) {
    Text text;
    {
      std::lock_guard lock(mu_);
      if (frames_.empty()) {
        writing_ = false;
        return;
      }
      text = std::move(frames_.front());
      frames_.pop_front();
      bytes_ -= text->size();
    }
    write_(*text);
  }
}

}  // namespace zuknet
