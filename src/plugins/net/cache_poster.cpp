#include "plugins/net/cache_poster.h"

#include <chrono>
#include <optional>
#include <utility>

#include "foundation/bytes_builder.h"
#include "foundation/date_helpers.h"
#include "foundation/logger.h"
#include "foundation/secret_text.h"
#include "foundation/sprintf.h"
#include "host/placeholders.h"
#include "runtime/default_workers.h"
#include "web/http_reply.h"
#include "web/prj_http_clt.h"
#include "wrapper/super_value.h"

namespace plgnet {

using wrapper::SuperValue;

CachePoster::CachePoster(std::string id) : id_(std::move(id)) {
  postCache_.ConfigMaxQueueSize(kKeptPacks);
}

void CachePoster::SetUrl(std::string url) {
  std::lock_guard lock(mu_);
  url_ = std::move(url);
}

void CachePoster::ConfigTaskPoster(TaskPoster poster) {
  std::lock_guard lock(mu_);
  poster_ = std::move(poster);
}

int CachePoster::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  return postCache_.Count();
}

int CachePoster::KeptPacks() const {
  std::lock_guard lock(mu_);
  return postCache_.Count();
}

int64_t CachePoster::DroppedPacks() const {
  std::lock_guard lock(mu_);
  return droppedPacks_;
}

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
  std::string pack = records > 0 ? doc.AsJSONBytes(true) : std::string();
  TaskPoster poster;
  {
    std::lock_guard lock(mu_);
    poster = poster_;
  }
  std::weak_ptr<CachePoster> weak = weak_from_this();
  auto task = [weak, pack] {
    const auto self = weak.lock();
    if (self == nullptr) return;
    if (!pack.empty()) self->KeepPack(pack);
    self->CheckPost();
  };
  const std::string group = id_ + "_Post";
  const utils::Error err = poster ? poster(group, std::move(task))
                                  : utils::MustDefaultWorkers()->PostTaskFunc(utils::Variant(group), std::move(task));
  if (err && !pack.empty()) {
    // The pack never reached the cache: counted and reported like one pushed out of it.
    {
      std::lock_guard lock(mu_);
      ++droppedPacks_;
    }
    utils::AppLog()->WarnTypef(id_, "提交数据出现了异常:%s", err.Text());
  }
}

void CachePoster::KeepPack(std::string pack) {
  std::lock_guard lock(mu_);
  if (closed_) return;
  if (postCache_.Count() >= kKeptPacks) ++droppedPacks_;
  postCache_.Push(std::move(pack));
}

void CachePoster::CheckPost() {
  std::string url;
  {
    std::lock_guard lock(mu_);
    url = url_;
  }
  url = plgbase::ReplacePlaceholderForFileName(url);
  for (;;) {
    std::optional<std::string> pack;
    {
      std::lock_guard lock(mu_);
      if (!closed_) pack = postCache_.Peek();
    }
    if (!pack || !InnerPost(url, *pack)) return;
    std::lock_guard lock(mu_);
    postCache_.Pop();
  }
}

bool CachePoster::InnerPost(const std::string& url, const std::string& pack) {
  const auto began = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mu_);
    lastPostUrl_ = url;
    lastPostData_ = pack;
    lastPostT_ = utils::Time::Now();
  }
  if (url.empty()) return true;
  platform::http::ClientReply reply;
  const utils::Error err = PrjHttpClt::Post(url, pack, "application/json", reply);
  bool delivered = true;
  std::optional<std::string> resp;  // a transport failure leaves the last reply shown
  if (err) {
    utils::AppLog()->WarnTypef(id_, "提交数据出现了异常:%s", utils::MaskSecretText(err.Text()));
    delivered = false;
  } else if (reply.status == 404 || reply.status == 503) {
    utils::BytesBuilder headers;
    PrjHttpUtils::GetRequestHeader(reply.headers, ":", "\r\n", headers);
    resp = headers.String();
    utils::AppLog()->WarnTypef(id_, "提交数据出现了异常:%s", PrjHttpClt::StatusText(reply));
    delivered = false;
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

std::string CachePoster::StatusText(int queued, int refused) const {
  std::lock_guard lock(mu_);
  std::string text = utils::Sprintf("cache(raw):%d\r\n", queued);
  text += utils::Sprintf("cache(pack):%d\r\n", postCache_.Count());
  text += utils::Sprintf("drop(raw):%d, drop(pack):%d\r\n", refused, droppedPacks_);
  text += lastPostInfo_ + "\r\n";
  text += utils::Sprintf("time:%s, url:%s\r\n", utils::DateTimeString2(lastPostT_), utils::MaskSecretText(lastPostUrl_));
  text += std::string(32, '=') + "\r\n";
  text += lastPostData_ + "\r\n";
  text += "\r\n\r\n";
  text += lastPostResp_;
  return text;
}

}  // namespace plgnet
