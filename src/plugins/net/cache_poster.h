// plgnet::CachePoster: the store-and-forward part of the caching HTTP poster, shared by the
// plug-in, its records queue's workers and its posting tasks (which hold it weakly).
//
// OnTaskWork (a records-queue worker, again at once while records remain, else after the idle
// sleep): takes up to 10 records from the queue into one pack {"list":[...]} and keeps it (at
// most 5 wait, the pack cache is the only store; a sixth pushes the oldest out, counted). Then,
// unless a posting task is already queued or running, it posts one to the posting group
// "<id>_Post" of the default worker pool, which runs a posting pass: at most one post is in
// flight, packs go out in order, and kept packs are retried after every packing step, also
// without new records.
//
// A posting pass posts the oldest kept pack until one is not delivered. A transport failure
// before the reply's status line and the statuses that say the endpoint is away or busy (404,
// 429, 502, 503, 504: a proxy answers 502 while the endpoint behind it is down) keep a pack for
// the next pass. Any other status that is not 2xx is a refusal of the pack (a 301, 302 or 303
// among them: the client does not send a POST on as a GET): it is dropped, counted with the
// dropped packs and logged with the count of refusals since the last such line, at most once
// every 10 s. Any other reply counts as delivered (a pack is never posted twice after a reply
// was read), as does an empty URL (the pack is dropped unsent). A body that cannot be read
// after the status line (cut short, over the cap, too slow) logs
// "提交数据后,读取响应异常:%s"; a reply {"code":-1,...} logs "提交数据后,响应异常: %s" with the pack.
// Warnings carry the plug-in id as log type; URLs and errors are shown with secrets masked.
//
// Every member may be used from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/containers/queue_max.h"
#include "foundation/core/error.h"
#include "foundation/variant/clock.h"
#include "foundation/variant/date_time.h"
#include "platform/net/local_address.h"
#include "runtime/pool/queue_task.h"

namespace plgnet {

class CachePoster : public std::enable_shared_from_this<CachePoster> {
 public:
  static constexpr int kPackRecords = 10;
  static constexpr int kKeptPacks = 5;
  // Runs a posting task in the posting group; the default posts to DefaultWorkers.
  using TaskPoster = std::function<utils::Error(const std::string& group, std::function<void()> task)>;

  static constexpr utils::Duration kRefusalLogPause = 10 * utils::Second;

  // clock paces the refusal lines; it must outlive the poster.
  explicit CachePoster(std::string id, const utils::Clock& clock = utils::SystemClock());

  // The endpoint, and whom it may reach (http/outgoing_http.h).
  void SetUrl(std::string url, platform::net::PeerScope peers);
  void ConfigTaskPoster(TaskPoster poster);

  void OnTaskWork(utils::QueueTask& queue);
  void CheckPost();

  // Ends posting for good: later tasks post nothing. The number of packs left unsent.
  int Close();

  int KeptPacks() const;
  int64_t DroppedPacks() const;
  // The status page: queued is the number of records waiting in the records queue, refused
  // the records the queue turned away.
  std::string StatusText(int queued, int refused) const;

 private:
  struct KeptPack {
    uint64_t seq;  // tells a pack from the one that took its place meanwhile
    std::string text;
  };
  void KeepPack(std::string pack);
  bool InnerPost(const std::string& url, platform::net::PeerScope peers, const std::string& pack);
  // Drops a pack the endpoint refused with status (its text): counted, logged at the pace above.
  void DropRefused(const std::string& status);

  const std::string id_;
  const utils::Clock& clock_;

  mutable std::mutex mu_;  // guards the fields below
  TaskPoster poster_;
  std::string url_;
  platform::net::PeerScope peers_ = platform::net::PeerScope::kAny;
  utils::QueueMax<KeptPack> postCache_;
  uint64_t packSeq_ = 0;
  int64_t droppedPacks_ = 0;
  int64_t refusalsNotLogged_ = 0;
  std::optional<utils::SteadyTime> refusalLoggedAt_;
  bool posting_ = false;  // a posting task is queued or running
  bool closed_ = false;
  std::string lastPostData_, lastPostResp_, lastPostUrl_, lastPostInfo_;
  utils::Time lastPostT_;
};

}  // namespace plgnet
