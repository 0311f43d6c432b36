// plgnet::PlgCacheHttpClt ("net.http.cache.clt", also "core.http.cache.clt"): forwards JSON
// records to an HTTP endpoint with store-and-forward (CachePoster). Records arrive through
// SendKVs (other plug-ins' channels) and through its own input channel ("input-ex").
//
// Configuration:
//   "input-ex"   input channel section; each message received goes to SendKVs with its topic
//                as the one value (a refusal is logged as a warning with its text, once for
//                each kind of data, so that a stream of bad messages does not flood the log)
//   "url"        the endpoint; "$$name$$" factory variables, then placeholders and date
//                patterns, expanded at configuration (dates once more at each posting pass)
//   "maxcache"   the records queue's limit (1024); "max_work_num" its most workers (1)
//   "idle_sleep_interval_secs"  a worker's sleep while the queue is empty (0 or less: 100 ms)
// The first configuration makes and starts the records queue (idle sleep 1 s).
//
// SendKVs (topic, values): after release nothing, success; before the first configuration
// "插件尚未进行初始化". One value tree is queued as it is (a copy, taken in the sender's thread);
// a full queue refuses it, counted. Otherwise the values are key/value pairs: an odd count is
// refused with "kv Pairs 长度必须是双数"; else {"topic":topic, k1:v1, ...} is queued and the queue's
// answer returned ("队列超过堆积数量[%d]！" when full).
//
// Status face: plain text (CachePoster::StatusText). Release (notify code 1): the base's
// channels are released (the input subscription is dropped), the records queue stops and its
// workers are joined; records and packs still waiting are counted in the warning
// "释放时丢弃缓存数据: raw:%d, pack:%d" when there are any.
#pragma once

#include <string_view>
#include <vector>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "foundation/core/error.h"
#include "foundation/registry/creator_declaration.h"
#include "foundation/registry/object_caps.h"
#include "foundation/variant/variant.h"
#include "host/bases/plg_base.h"
#include "host/plugs/plug_caps.h"
#include "http/http_faces.h"
#include "plugins/common/plugin_support.h"
#include "plugins/net/cache_poster.h"
#include "runtime/pool/queue_task.h"
#include "wrapper/super_value.h"

namespace plgnet {

class PlgCacheHttpClt : public plgbase::PlgBase,
                        public plgbase::ISendKVs,
                        public wrapper::IReloadConf,
                        public utils::IObjectNotify,
                        public IHttpStatus {
 public:
  ~PlgCacheHttpClt() override;

  static constexpr std::string_view kInputExKey = "input-ex";
  static constexpr std::string_view kUrlKey = "url";
  static constexpr std::string_view kMaxCacheKey = "maxcache";
  static constexpr std::string_view kMaxWorkNumKey = "max_work_num";
  static constexpr std::string_view kIdleSleepKey = "idle_sleep_interval_secs";
  static std::vector<utils::KeySetting> Keys();  // the keys ReloadConf reads (declared where it registers)
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Error SendKVs(const std::string& topic, const utils::VariantList& values) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;
  HttpFaceResult OnHttpStatus(PlgHttpRec& rec) override;
  void ReleaseAll();

  std::shared_ptr<CachePoster> Poster() const;
  utils::QueueTaskRef Queue() const;

 private:
  // The poster and the queue, made and started at the first configuration.
  void Start();
  // Logs the refusal of input data, the first time data of its kind is refused.
  void WarnRefusedOnce(const utils::Variant& data, const utils::Error& err);

  std::atomic<uint32_t> startflag_{0};

  mutable std::mutex mu_;  // guards the fields below (poster and queue null until the first configuration)
  std::shared_ptr<CachePoster> poster_;
  utils::QueueTaskRef cacheQueue_;
  std::set<std::string> refusedKinds_;  // kinds of input data whose refusal was logged
};

inline utils::Result<utils::ObjectRef> CreatePlgCacheHttpCltFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<PlgCacheHttpClt>(args);
}

}  // namespace plgnet
