#include "plugins/net/plg/plg_cache_http_clt.h"

#include <utility>

#include "foundation/config/config_duration.h"
#include "foundation/config/config_int32.h"
#include "foundation/core/locked_field.h"
#include "foundation/log/logger.h"
#include "foundation/registry/factory_vars.h"
#include "host/placeholders/placeholders.h"
#include "host/plugs/item_policy.h"

namespace plgnet {

using utils::Error;
using utils::Variant;
using wrapper::SuperValue;

PlgCacheHttpClt::~PlgCacheHttpClt() {
  // A plug-in dropped without a release still stops its workers.
  if (const auto queue = Queue()) queue->Stop();
}

std::shared_ptr<CachePoster> PlgCacheHttpClt::Poster() const { return utils::ReadLocked(mu_, poster_); }

utils::QueueTaskRef PlgCacheHttpClt::Queue() const { return utils::ReadLocked(mu_, cacheQueue_); }

void PlgCacheHttpClt::Start() {
  auto poster = std::make_shared<CachePoster>(GetPlugID());
  utils::QueueTaskRef queue = utils::NewQueueTaskFunc();
  // The workers hold the poster and the queue weakly: neither keeps the other alive.
  std::weak_ptr<CachePoster> weakPoster = poster;
  std::weak_ptr<utils::QueueTask> weakQueue = queue;
  queue->ConfigIntervalCallBack(utils::Second, [weakPoster, weakQueue] {
    const auto p = weakPoster.lock();
    const auto q = weakQueue.lock();
    if (p != nullptr && q != nullptr) p->OnTaskWork(*q);
  });
  {
    std::lock_guard lock(mu_);
    poster_ = poster;
    cacheQueue_ = queue;
  }
  queue->Start();
}

std::vector<utils::KeySetting> PlgCacheHttpClt::Keys() {
  return {{std::string(kInputExKey), utils::SettingKind::kChannel}, {std::string(kUrlKey), utils::SettingKind::kText}, {std::string(kMaxCacheKey), utils::SettingKind::kInteger}, {std::string(kMaxWorkNumKey), utils::SettingKind::kInteger}, {std::string(kIdleSleepKey), utils::SettingKind::kSeconds}};
}

Error PlgCacheHttpClt::ReloadConf(const SuperValue& conf) {
  std::weak_ptr<PlgCacheHttpClt> weak = std::static_pointer_cast<PlgCacheHttpClt>(shared_from_this());
  ReloadInputConf(conf.ValueByName(kInputExKey), [weak](const Variant&, const std::string& topic, const Variant&,
                                                      const Variant& data, const Variant&, bool*) {
    const auto self = weak.lock();
    if (self == nullptr) return true;
    // Only value trees pass as one value; what is refused is said, not lost silently.
    if (utils::Error err = self->SendKVs(topic, {data})) self->WarnRefusedOnce(data, err);
    return true;
  });
  uint32_t idle = 0;
  if (startflag_.compare_exchange_strong(idle, 1)) Start();
  const auto poster = Poster();
  const auto queue = Queue();
  if (poster == nullptr || queue == nullptr) return {};  // released meanwhile
  conf.CheckExistsStrFunc(kUrlKey, [&](std::string_view url) {
    poster->SetUrl(
        plgbase::ReplacePlaceholderForFileName(utils::ReplacePlaceholder(std::string(url), "$$", "$$")),
        plgbase::PeerScopeOfThisLoad());
  });
  conf.CheckExistsIntFunc(kMaxCacheKey, [&](int64_t n) {
    queue->ConfigMaxQueueSize(utils::ConfigInt32(n, kMaxCacheKey, GetPlugID()));
  });
  conf.CheckExistsIntFunc(kMaxWorkNumKey, [&](int64_t n) {
    queue->ConfigMaxNum(utils::ConfigInt32(n, kMaxWorkNumKey, GetPlugID()));
  });
  conf.CheckExistsIntFunc(kIdleSleepKey, [&](int64_t n) {
    // zero: 100 ms
    queue->ConfigIdleSleepTime(utils::ConfigDuration(n, utils::Second, kIdleSleepKey, GetPlugID()));
  });
  return {};
}

void PlgCacheHttpClt::WarnRefusedOnce(const Variant& data, const Error& err) {
  {
    std::lock_guard lock(mu_);
    if (!refusedKinds_.insert(data.TypeName()).second) return;
  }
  utils::AppLog()->WarnTypef(GetPlugID(), "%s", err.Text());
}

Error PlgCacheHttpClt::SendKVs(const std::string& topic, const utils::VariantList& values) {
  if (IsRelease()) return {};
  const auto queue = Queue();
  if (queue == nullptr) return Error::New("插件尚未进行初始化");
  // Trees are copied in the sender's thread, so that a queued record belongs to the worker alone.
  const auto own = [](const Variant& v) {
    return v.kind() == Variant::Kind::Tree ? Variant(SuperValue::FromVariant(v).Clone()) : v;
  };
  if (values.size() == 1 && values.front().kind() == Variant::Kind::Tree) {
    (void)queue->Push(own(values.front()));  // a full queue refuses it and counts it
    return {};
  }
  if (values.size() % 2 != 0) return Error::New("kv Pairs 长度必须是双数");
  utils::VariantList pairs;
  pairs.reserve(values.size());
  for (const Variant& v : values) pairs.push_back(own(v));
  SuperValue record = SuperValue::NewObject();
  record.SetKeyString("topic", topic);
  record.SetKeyValues(pairs);
  return queue->Push(record);
}

utils::Result<Variant> PlgCacheHttpClt::OnObjectNotify(const Variant&, int code, const Variant& data) {
  return plugins::HandleNotify(
      code, data, [this](const SuperValue& conf) { return ReloadConf(conf); }, [this] { ReleaseAll(); });
}

HttpFaceResult PlgCacheHttpClt::OnHttpStatus(PlgHttpRec& rec) {
  const auto queue = Queue();
  const auto poster = Poster();
  const int queued = queue == nullptr ? 0 : queue->Count();
  const int refused = queue == nullptr ? 0 : queue->PushFailCnt();
  rec.ResponseText(poster == nullptr ? CachePoster(GetPlugID()).StatusText(0, 0) : poster->StatusText(queued, refused));
  return {};
}

void PlgCacheHttpClt::ReleaseAll() {
  Release();  // later SendKVs calls do nothing; the input subscription is dropped
  const auto queue = Queue();
  const auto poster = Poster();
  if (queue == nullptr) return;
  queue->Stop();
  const int records = queue->Count();
  const int packs = poster == nullptr ? 0 : poster->Close();
  if (records > 0 || packs > 0) {
    utils::AppLog()->WarnTypef(GetPlugID(), "释放时丢弃缓存数据: raw:%d, pack:%d", records, packs);
  }
}

}  // namespace plgnet
