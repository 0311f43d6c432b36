#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/registry/create_factory.h"
#include "plugin_fixture.h"
#include "plugins/core/fatal_file_plugin.h"
#include "plugins/core/local_file_logger_plugin.h"
#include "plugins/core/logger_net_plugin.h"
#include "plugins/net/plg/plg_cache_http_clt.h"
#include "plugins/net/plg/plg_cmd_http_clt.h"
#include "plugins/net/plg/plg_http_clt_notify.h"

namespace plugtest {
namespace {

template <class T>
bool Is(const utils::ObjectRef& obj) {
  return std::dynamic_pointer_cast<T>(obj) != nullptr;
}

TEST(LoggerAndHttpClientNames, EachNameMakesItsType) {
  InitModules();
  const std::pair<const char*, std::function<bool(const utils::ObjectRef&)>> names[] = {
      {"core.sflogger.filelogger", Is<plgcore::PlugLocalFileLogger>},
      {"core.sflogger.filelogger.v0", Is<core::PlugLocalFileLogger>},
      {"core.fatal.log", Is<plgcore::PlugFatalFile>},
      {"core.fatal.log.v0", Is<core::PlugFatalFile>},
      {"core.sflogger.netlogger", Is<core::loggerNet>},
      {"net.http.cache.clt", Is<plgnet::PlgCacheHttpClt>},
      {"core.http.cache.clt", Is<plgnet::PlgCacheHttpClt>},
      {"net.http.cmd.clt", Is<plgnet::PlgCmdHttpClt>},
      {"core.http.cmd.clt", Is<plgnet::PlgCmdHttpClt>},
      {"net.http.clt.notify", Is<plgnet::PlgHttpCltNotify>},
  };
  for (const auto& [name, is] : names) {
    auto [obj, err] = utils::CreateInstance(name, {Variant(std::string("id1"))});
    EXPECT_TRUE(err.Ok()) << name << ": " << err.Text();
    EXPECT_TRUE(is(obj)) << name;
  }
  // The two generations' file loggers are distinct types.
  EXPECT_FALSE(Is<core::PlugLocalFileLogger>(utils::CreateInstance("core.sflogger.filelogger", {}).value));
}

}  // namespace
}  // namespace plugtest
