#include "plugins/net/cache_poster.h"

#include <chrono>
#include <optional>
#include <utility>

#include "foundation/core/locked_field.h"
#include "foundation/log/logger.h"
#include "foundation/text/bytes_builder.h"
#include "foundation/text/date_helpers.h"
#include "foundation/text/secret_text.h"
#include "foundation/variant/sprintf.h"
#include "host/placeholders/placeholders.h"
#include "http/http_reply.h"
#include "http/outgoing_http.h"
#include "runtime/pool/default_workers.h"
#include "wrapper/super_value.h"

namespace plgnet {

using wrapper::SuperValue;

namespace {

// The statuses of an endpoint that is away or busy: the pack waits for it.
bool KeepsPack(int status) { return status == 404 || status == 429 || status == 502 || status == 503 || status == 504; }

}  // namespace

CachePoster::CachePoster(std::string id, const utils::Clock& clock) : id_(std::move(id)), clock_(clock) {
  postCache_.ConfigMaxQueueSize(kKeptPacks);
}

void CachePoster::SetUrl(std::string url, platform::net::PeerScope peers) {
  std::lock_guard lock(mu_);
  url_ = std::move(url);
  peers_ = peers;
}

void CachePoster::ConfigTaskPoster(TaskPoster poster) { utils::WriteLocked(mu_, poster_, std::move(poster)); }

int CachePoster::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  return postCache_.Count();
}

int CachePoster::KeptPacks() const {
  std::lock_guard lock(mu_);
  return postCache_.Count();
}

int64_t CachePoster::DroppedPacks() const { return utils::ReadLocked(mu_, droppedPacks_); }

void CachePoster::OnTaskWork(utils::QueueTask& queue) {
  SuperValue doc = SuperValue::NewObject();
  SuperValue list = doc.ForceArrayByPath("list");
  int records = 0;
  queue.PopTaskArgMaxFunc(kPackRecords, [&](const utils::VariantList& args) {
    const SuperValue record = args.empty() ? SuperValue() : SuperValue::FromVariant(args.front());
    if (args.empty() || args.front().IsNone()) {
      utils::AppLog()->WarnTypef(id_, "压入了空数据!!!");
    } else if (!record) {
      utils::AppLog()->WarnTypef(id_, "非法的数据类型!!!");
    } else {
      list.ArrayAppendValue(record);
      ++records;
    }
    return true;
  });
  if (records > 0) KeepPack(doc.AsJSONBytes(true));
  // One posting task at a time, queued or running: while the endpoint is slow the packs wait in
  // the cache (the newest five), never in a pile of tasks.
  TaskPoster poster;
  {
    std::lock_guard lock(mu_);
    if (posting_ || closed_) return;
    posting_ = true;
    poster = poster_;
  }
  std::weak_ptr<CachePoster> weak = weak_from_this();
  auto task = [weak] {
    const auto self = weak.lock();
    if (self == nullptr) return;
    self->CheckPost();
    std::lock_guard lock(self->mu_);
    self->posting_ = false;
  };
  const std::string group = id_ + "_Post";
  const utils::Error err = poster ? poster(group, std::move(task))
                                  : utils::MustDefaultWorkers()->PostTaskFunc(utils::Variant(group), std::move(task));
  if (err) {
    {
      std::lock_guard lock(mu_);
      posting_ = false;
    }
    utils::AppLog()->WarnTypef(id_, "提交数据出现了异常:%s", err.Text());
  }
}

void CachePoster::KeepPack(std::string pack) {
  std::lock_guard lock(mu_);
  if (closed_) return;
  if (postCache_.Count() >= kKeptPacks) ++droppedPacks_;
  postCache_.Push({++packSeq_, std::move(pack)});
}

void CachePoster::CheckPost() {
  std::string url;
  platform::net::PeerScope peers;
  {
    std::lock_guard lock(mu_);
    url = url_;
    peers = peers_;
  }
  url = plgbase::ReplacePlaceholderForFileName(url);
  for (;;) {
    std::optional<KeptPack> pack;
    {
      std::lock_guard lock(mu_);
      if (!closed_) pack = postCache_.Peek();
    }
    if (!pack || !InnerPost(url, peers, pack->text)) return;
    // Newer packs may have pushed it out of the cache while it was posted.
    std::lock_guard lock(mu_);
    if (const auto first = postCache_.Peek(); first && first->seq == pack->seq) postCache_.Pop();
  }
}

bool CachePoster::InnerPost(const std::string& url, platform::net::PeerScope peers, const std::string& pack) {
  const auto began = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mu_);
    lastPostUrl_ = url;
    lastPostData_ = pack;
    lastPostT_ = utils::Time::Now();
  }
  if (url.empty()) return true;
  platform::http::ClientReply reply;
  const utils::Error err = PrjHttpClt::Post(url, peers, pack, "application/json", reply);
  bool delivered = true;
  std::optional<std::string> resp;  // a transport failure leaves the last reply shown
  const auto headerLines = [&] {
    utils::BytesBuilder headers;
    PrjHttpUtils::GetRequestHeader(reply.headers, ":", "\r\n", headers);
    return headers.String();
  };
  if (err && reply.status == 0) {
    utils::AppLog()->WarnTypef(id_, "提交数据出现了异常:%s", utils::MaskSecretText(err.Text()));
    delivered = false;
  } else if (KeepsPack(reply.status)) {
    resp = headerLines();
    utils::AppLog()->WarnTypef(id_, "提交数据出现了异常:%s", PrjHttpClt::StatusText(reply));
    delivered = false;
  } else if (reply.status < 200 || reply.status > 299) {
    resp = headerLines();
    DropRefused(PrjHttpClt::StatusText(reply));
  } else if (err) {
    // The endpoint answered but its body could not be read: the pack reached it, so it counts
    // as delivered and is not posted again.
    resp = headerLines();
    utils::AppLog()->WarnTypef(id_, "提交数据后,读取响应异常:%s", utils::MaskSecretText(err.Text()));
  } else {
    resp = reply.body;
    if (!reply.body.empty()) {
      auto [value, parseErr] = wrapper::NewSVFromBuf(reply.body);
      if (parseErr.Ok() && value.IsObject() && value.AsInt64("code", 0) == -1) {
        utils::AppLog()->WarnTypef(id_, "提交数据后,响应异常: %s", pack);
      }
    }
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::lock_guard lock(mu_);
  if (resp) lastPostResp_ = std::move(*resp);
  lastPostInfo_ = utils::Sprintf("[%s]consume:%.2f (s)", utils::DateTimeStringForShortShow(utils::Time::Now()), secs);
  return delivered;
}

void CachePoster::DropRefused(const std::string& status) {
  int64_t refusals = 0;
  {
    std::lock_guard lock(mu_);
    ++droppedPacks_;
    ++refusalsNotLogged_;
    const utils::SteadyTime now = clock_.Steady();
    if (refusalLoggedAt_ && now - *refusalLoggedAt_ < kRefusalLogPause) return;
    refusalLoggedAt_ = now;
    refusals = std::exchange(refusalsNotLogged_, 0);
  }
  utils::AppLog()->WarnTypef(id_, "the endpoint refused %d pack(s), dropped them (last reply: %s)", refusals, status);
}

std::string CachePoster::StatusText(int queued, int refused) const {
  std::lock_guard lock(mu_);
  std::string text = utils::Sprintf("cache(raw):%d\r\n", queued);
  text += utils::Sprintf("cache(pack):%d\r\n", postCache_.Count());
  text += lastPostInfo_ + "\r\n";
  text += utils::Sprintf("time:%s, url:%s\r\n", utils::DateTimeString2(lastPostT_), utils::MaskSecretText(lastPostUrl_));
  text += std::string(32, '=') + "\r\n";
  text += lastPostData_ + "\r\n";
  text += "\r\n\r\n";
  text += lastPostResp_;
  // What the page adds to the lines above comes after them all.
  text += utils::Sprintf("\r\ndrop(raw):%d, drop(pack):%d\r\n", refused, droppedPacks_);
  return text;
}

}  // namespace plgnet
