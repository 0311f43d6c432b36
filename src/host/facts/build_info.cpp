#include "host/facts/build_info.h"

#include <charconv>
#include <filesystem>

#include "foundation/config/flag_set.h"
#include "foundation/files/paths.h"

#ifndef PLGHOST_DEBUG_MODE_TEXT
#define PLGHOST_DEBUG_MODE_TEXT "1"
#endif
#ifndef PLGHOST_VERSION
#define PLGHOST_VERSION "0"
#endif
#ifndef PLGHOST_BUILD_TIME
#define PLGHOST_BUILD_TIME "00000000000000"
#endif

namespace plgbase {
namespace {

std::string FirstArgument() {
  const auto args = utils::CommandLineArgs();
  return args.empty() ? std::string() : args.front();
}

}  // namespace

const std::string& DebugModeText() {
  static const std::string text = PLGHOST_DEBUG_MODE_TEXT;
  return text;
}

int32_t DebugMode() {
  const std::string& text = DebugModeText();
  int32_t v = 0;
  const char* begin = text.data() + (text.size() > 1 && text[0] == '+' ? 1 : 0);
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty() ? v : 1;
}

const std::string& Version() {
  static const std::string text = PLGHOST_VERSION;
  return text;
}

const std::string& BuildTime() {
  static const std::string text = PLGHOST_BUILD_TIME;
  return text;
}

std::string AppName() { return utils::PathBase(FirstArgument()); }

const std::string& AppRoot() {
  static const std::string root = [] {
    std::string arg = FirstArgument();
    const size_t slash = arg.find_last_of("/\\");
    std::string dir = slash == std::string::npos ? "." : arg.substr(0, slash == 0 ? 1 : slash);
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(dir, ec);
    if (ec) return dir;
    // "." (a start through PATH) normalises to the directory with a trailing "/", which
    // "$approot$/x" would double.
    std::string normal = abs.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
  }();
  return root;
}

}  // namespace plgbase
