#include "plugins/core/net_log_shipper.h"

#include <cstdio>
#include <vector>

#include "foundation/core/locked_field.h"
#include "foundation/files/files.h"
#include "foundation/text/escape.h"
#include "foundation/text/secret_text.h"
#include "foundation/variant/sprintf.h"
#include "host/placeholders/placeholders.h"
#include "http/outgoing_http.h"
#include "runtime/log/log_record.h"
#include "wrapper/super_value.h"

namespace plugins {

namespace {

std::vector<utils::LogRecordRef> TakeRecords(utils::QueueTask& queue) {
  std::vector<utils::LogRecordRef> records;
  queue.PopTaskArgMaxFunc(NetLogShipper::kBatchMax, [&](const utils::VariantList& args) {
    if (!args.empty()) {
      if (const auto* obj = args.front().Get<utils::ObjectRef>()) {
        if (auto rec = std::dynamic_pointer_cast<utils::LogRecord>(*obj)) records.push_back(std::move(rec));
      }
    }
    return true;
  });
  return records;
}

std::string TextBatch(const std::vector<utils::LogRecordRef>& records) {
  std::string batch;
  for (const auto& rec : records) {
    batch += utils::Sprintf("%X,%s,%s,%s,%s\r\n", rec->Created.Unix(), rec->Typestr, utils::LogLevelName(rec->Level),
                            rec->Source, utils::EscapeJsonStrSimple(rec->Msg));
  }
  return batch;
}

std::string JsonBatch(const std::vector<utils::LogRecordRef>& records) {
  wrapper::SuperValue doc = wrapper::SuperValue::NewObject();
  wrapper::SuperValue list = doc.ForceArrayByPath("list");
  for (const auto& rec : records) {
    wrapper::SuperValue item = list.AppendObject();
    item.SetKeyInt("t", rec->Created.Unix());
    item.SetKeyString("type", rec->Typestr);
    item.SetKeyString("lvl", utils::LogLevelName(rec->Level));
    item.SetKeyString("src", rec->Source);
    item.SetKeyString("msg", rec->Msg);
  }
  return doc.AsJSONBytes(true);
}

}  // namespace

void NetLogShipper::Configure(std::string url, std::string post_type) {
  std::lock_guard lock(mu_);
  url_ = std::move(url);
  postType_ = std::move(post_type);
}

void NetLogShipper::ConfigPause(std::function<void(utils::Duration)> pause) {
  utils::WriteLocked(mu_, pause_, std::move(pause));
}

void NetLogShipper::Close() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  cv_.notify_all();
}

std::string NetLogShipper::Url() const { return utils::ReadLocked(mu_, url_); }

void NetLogShipper::Pause(utils::Duration d) {
  std::unique_lock lock(mu_);
  if (closing_) return;
  if (pause_) {
    const auto pause = pause_;
    lock.unlock();
    pause(d);
    return;
  }
  cv_.wait_for(lock, d, [this] { return closing_; });
}

bool NetLogShipper::PostBatch(utils::QueueTask& queue) {
  ++passes_;
  const std::vector<utils::LogRecordRef> records = TakeRecords(queue);
  if (records.empty()) return false;
  std::string url, postType;
  {
    std::lock_guard lock(mu_);
    url = url_;
    postType = postType_;
  }
  const bool json = postType == "json";
  const std::string batch = json ? JsonBatch(records) : TextBatch(records);
  url = plgbase::ReplacePlaceholder(url);
  utils::Error last;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    last = PrjHttpClt::PostRawBuf(url, platform::net::PeerScope::kAny, batch,
                                  json ? "application/json" : "application/text")
               .err;
    if (last.Ok()) return true;
    bool closing;
    {
      std::lock_guard lock(mu_);
      closing = closing_;
    }
    if (closing) break;  // a releasing owner does not wait out the retries
    Pause(attempt * utils::Second);
  }
  const std::string line = utils::Sprintf("提交网络(%s)日志(%s)异常:%s\n", utils::MaskSecretText(url),
                                          utils::HumanFilesizeU(batch.size()), utils::MaskSecretText(last.Text()));
  std::fputs(line.c_str(), stderr);
  return false;
}

}  // namespace plugins
