#include "dbservice/db_res_download.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

#include "dbservice/db_res_registry.h"
#include "foundation/files/files.h"
#include "foundation/variant/sprintf.h"
#include "http/outgoing_http.h"
#include "platform/http/client.h"
#include "platform/http/error_reply.h"
#include "value/json_reader.h"
#include "wrapper/super_value.h"

namespace PrjHttpServ {

namespace {

// A name next to path that no other download of this process uses at the same time.
std::string TemporaryPath(const std::string& path) {
  static std::atomic<uint64_t> counter{0};
  return utils::Sprintf("%s.download-%d-%d", path, static_cast<int64_t>(getpid()), counter.fetch_add(1) + 1);
}

}  // namespace

utils::Error DownResFromServ(const std::string& url, const std::string& path, const utils::KeptFile* own) {
  if (utils::Error err = utils::CheckRequestWrite(path, own)) return err;
  platform::http::ClientReply reply;
  if (utils::Error err = platform::http::Client().Get(url, reply)) return err;
  // An error page must never take the place of the resources.
  if (reply.status < 200 || reply.status > 299) {
    return utils::Error::New(
        utils::Sprintf("%d %s", reply.status, std::string(platform::http::StatusText(reply.status))));
  }
  if (qjsvalue::JsonMayHoldMoreValuesThan(reply.body, PrjHttpClt::kMaxReplyValues)) {
    return utils::Error::New(utils::Sprintf(
        "下载的资源文件不是合法的JSON: reply holds more than %d JSON values", PrjHttpClt::kMaxReplyValues));
  }
  auto [doc, parse_err] = wrapper::NewSVFromBuf(reply.body);
  if (parse_err) return utils::Error::New(utils::Sprintf("下载的资源文件不是合法的JSON: %s", parse_err.Text()));
  // A status or error object ({"code":-1,"msg":"maintenance"}, {}, [], null) is no resource file.
  if (CountDBResDefinitions(doc) == 0) return utils::Error::New("下载的资源文件中没有资源定义");
  const std::string temporary = TemporaryPath(path);
  const auto* bytes = reinterpret_cast<const uint8_t*>(reply.body.data());
  if (utils::Error err = utils::NewFileData(temporary, std::span<const uint8_t>(bytes, reply.body.size())).err) {
    std::remove(temporary.c_str());
    return err;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const utils::Error err = utils::Error::New(utils::Sprintf("rename %s: %s", path, std::strerror(errno)));
    std::remove(temporary.c_str());
    return err;
  }
  return {};
}

}  // namespace PrjHttpServ
