#include "dbservice/db_res_download.h"

#include <span>

#include "foundation/files.h"
#include "foundation/sprintf.h"
#include "platform/http/client.h"
#include "platform/http/error_reply.h"

namespace PrjHttpServ {

utils::Error DownResFromServ(const std::string& url, const std::string& path) {
  platform::http::ClientReply reply;
  if (std::string err = platform::http::Client().Get(url, reply); !err.empty()) return utils::Error::New(err);
  if (reply.status == 404 || reply.status == 503) {
    return utils::Error::New(
        utils::Sprintf("%d %s", reply.status, std::string(platform::http::StatusText(reply.status))));
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(reply.body.data());
  return utils::NewFileData(path, std::span<const uint8_t>(bytes, reply.body.size())).err;
}

}  // namespace PrjHttpServ
