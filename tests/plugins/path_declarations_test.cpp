// The walk over the creator registry for the settings that name files: every type declares them
// with their class where it registers, no type the outside doors may load names a file, and each
// setting declared as a file the plug-in keeps puts that file in the write gate once the
// plug-in is configured with it, so that no write a request asks for lands there.
#include <gtest/gtest.h>

#include <string>

#include "app_logger_scope.h"
#include "foundation/files/write_gate.h"
#include "foundation/registry/create_factory.h"
#include "plugin_fixture.h"
#include "support/temp_dir.h"

namespace plugtest {
namespace path_walk {

// A configuration holding value at the path: dotted members, "name[]" a list of one object. The
// one list of files the types keep is the data-source entries', so an element is one of those.
std::string ConfAt(const std::string& path, const std::string& value) {
  std::string open, close;
  bool in_element = false;
  for (size_t start = 0;;) {
    const size_t dot = path.find('.', start);
    std::string key = path.substr(start, dot - start);
    const bool list = key.ends_with("[]");
    if (list) key.resize(key.size() - 2);
    open += (in_element ? "\"" : "{\"") + key + "\":";
    close = (in_element ? "" : "}") + close;
    in_element = list;
    if (list) {
      open += R"([{"id":"walk","drivername":"sqlite3",)";
      close = "}]" + close;
    }
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return open + "\"" + value + "\"" + close;
}

TEST(CreatorRegistry, EveryFileSettingIsDeclaredAndEveryKeptFileIsInTheWriteGate) {
  InitModules();
  AppLoggerScope app;
  testsupport::TempDir dir;
  const utils::CreateFactory& registry = utils::DefaultCreateFactory();
  int kept = 0;
  for (const std::string& type : registry.Names()) {
    SCOPED_TRACE(type);
    const auto declared = registry.Declaration(type);
    ASSERT_NE(declared, nullptr);
    for (const utils::PathSetting& setting : declared->paths) {
      SCOPED_TRACE(setting.path);
      ASSERT_FALSE(setting.path.empty());
      // A file a remote manager could name is a file an outside request could reach.
      EXPECT_FALSE(declared->outside_doors);
      if (setting.kind != utils::PathClass::kKept) continue;
      // The fatal-output plug-in is one per process and leads standard error away: its own test
      // (fatal_file_plugin_test) needs it untaken; the file it opens is kept by SetFatalRec.
      if (type.starts_with("core.fatal.log")) continue;
      const std::string file = dir.File("walk-" + type + ".kept");
      ASSERT_EQ(utils::CheckRequestWrite(file).Text(), "");
      const std::string id = "walk-" + type;
      const std::string conf = ConfAt(setting.path, file);
      Load(id, type, conf);
      EXPECT_NE(utils::CheckRequestWrite(file).Text(), "") << conf;
      Unload({id});
      ++kept;
    }
  }
  EXPECT_GE(kept, 7);
}

}  // namespace path_walk
}  // namespace plugtest
