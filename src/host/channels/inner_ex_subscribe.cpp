// InnerEx: the subscription at the target.
#include "foundation/registry/factory_vars.h"
#include "foundation/variant/sprintf.h"
#include "host/channels/inner_ex.h"
#include "host/placeholders/placeholders.h"

namespace plgbase {
namespace {

const char kReleasedText[] = "当前插件已经被释放";
const char kNoTargetText[] = "[%s]找不到对应的插件进行订阅";

}  // namespace

bool InnerEx::Delivers(uint64_t gen) const { return !IsRelease() && (gen == 0 || sub_gen_.load() == gen); }

utils::SubscribeCallback InnerEx::Gate(utils::SubscribeCallback cb, uint64_t gen) {
  auto delivers = [weak = weak_from_this(), gen] {
    auto self = weak.lock();
    return self && static_cast<const InnerEx*>(self.get())->Delivers(gen);
  };
  return GateCallback(std::move(delivers), std::move(cb));
}

utils::Error InnerEx::SubscribeFromConf(const wrapper::SuperValue& section, utils::SubscribeCallback cb) {
  if (!section) return {};
  const std::string topic = utils::ReplacePlaceholder(section.StringByName("topic"), "$$", "$$");
  return Subscribe(ReplacePlaceholderForFileName(topic), std::move(cb));
}

utils::Error InnerEx::Subscribe(const std::string& topic, utils::SubscribeCallback cb) {
  if (IsRelease()) return utils::Error::New(kReleasedText);
  std::string full;
  bool same = false;
  utils::ObjectRef at;
  {
    std::lock_guard lock(mu_);
    full = topic_prefix_ + topic;
    same = full == subscribeTopic_;
    at = subscribed_at_.lock();
  }
  if (same && full.empty()) return {};
  utils::ObjectRef target = target_.Get();
  // The same topic stays where it is only while it lives at the target bound now; a target that
  // the registry has replaced gets the subscription moved to the new object.
  if (same && target && target == at) return {};
  if (!target) return utils::Error::New(utils::Sprintf(kNoTargetText, PlugID()));
  UnSubscribePre();
  uint64_t gen = 0;
  {
    std::lock_guard lock(mu_);
    subscribeTopic_ = full;
    if (full.empty()) return utils::Error::New("没有设定订阅主题");
    subscribed_at_ = target;
    gen = ++sub_gen_;
  }
  utils::TrySubscribeChannel(target, full, Self(), Gate(std::move(cb), gen));
  return {};
}

void InnerEx::UnSubscribePre() {
  std::string topic;
  utils::ObjectRef at;
  {
    std::lock_guard lock(mu_);
    if (subscribeTopic_.empty()) return;
    topic = subscribeTopic_;
    at = subscribed_at_.lock();
    if (!at) {
      // The object subscribed at is gone, and its subscriptions with it.
      subscribeTopic_.clear();
      ++sub_gen_;
      return;
    }
  }
  if (!UnsubscribeAt(at, topic, Self())) return;
  std::lock_guard lock(mu_);
  if (subscribeTopic_ == topic && subscribed_at_.lock() == at) {
    subscribeTopic_.clear();
    subscribed_at_.reset();
    ++sub_gen_;
  }
}

utils::Result<std::string> InnerEx::SubscribeEx(const std::string& topic, const utils::Variant& subscriber_id,
                                                utils::SubscribeCallback cb) {
  if (IsRelease()) return {{}, utils::Error::New(kReleasedText)};
  if (topic.empty()) return {{}, utils::Error::New("请指定订阅主题!")};
  utils::ObjectRef target = target_.Get();
  if (!target) return {{}, utils::Error::New(utils::Sprintf(kNoTargetText, PlugID()))};
  const std::string full = TopicPrefix() + topic;
  if (!utils::TrySubscribeChannel(target, full, subscriber_id, Gate(std::move(cb), 0))) {
    return {{}, utils::Error::New(utils::Sprintf("[%s]插件[%v]不能进行阅", PlugID(), utils::Variant(target)))};
  }
  return {full, {}};
}

void InnerEx::UnSubscribeEx(const std::string& topic, const utils::Variant& subscriber_id) {
  if (utils::ObjectRef target = target_.Get()) UnsubscribeAt(target, topic, subscriber_id);
}

}  // namespace plgbase
