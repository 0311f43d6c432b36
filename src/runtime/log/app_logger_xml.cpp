#include "runtime/log/app_logger_xml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <charconv>
#include <cstdio>
#include <map>

#include "foundation/config/config_size.h"
#include "foundation/core/os_error.h"
#include "foundation/core/unique_fd.h"
#include "foundation/variant/sprintf.h"

namespace proj {
namespace {

using utils::Error;
using utils::Sprintf;

void Report(const std::string& text) { std::fputs(text.c_str(), stderr); }

// The character data of an element (all its text and CDATA children, in order).
std::string TextOf(const pugi::xml_node& node) {
  std::string out;
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) out += child.value();
  }
  return out;
}

std::string TrimProperty(const std::string& value) {
  const size_t first = value.find_first_not_of(" \r\n");
  if (first == std::string::npos) return {};
  return value.substr(first, value.find_last_not_of(" \r\n") - first + 1);
}

const std::map<std::string, utils::LogLevel, std::less<>>& LevelNames() {
  static const std::map<std::string, utils::LogLevel, std::less<>> names = {
      {"FINEST", 0}, {"FINE", 1},    {"DEBUG", 2}, {"TRACE", 3},
      {"INFO", 4},   {"WARNING", 5}, {"ERROR", 6}, {"CRITICAL", 6}};
  return names;
}

utils::LogOp LevelOpOf(std::string_view text) {
  if (text == "EQ") return 1;
  if (text == "LT") return 3;
  return 2;
}

utils::Result<std::string> ReadWhole(const std::string& path) {
  // Regular files only, opened without waiting: a FIFO in its place must not stall the start.
  utils::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
    return {{}, Error::New(Sprintf("LoadConfiguration: Error: Could not open %q for reading: %s\n", path,
                                   utils::ErrnoText(errno)))};
  }
  if (!S_ISREG(st.st_mode)) {
    return {{}, Error::New(Sprintf("LoadConfiguration: Error: Could not open %q for reading: not a regular file\n",
                                   path))};
  }
  std::string data;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return {{}, Error::New(Sprintf("LoadConfiguration: Error: Could not read %q: %s\n", path,
                                     utils::ErrnoText(errno)))};
    }
    if (n == 0) return {std::move(data), Error()};
    data.append(chunk, static_cast<size_t>(n));
  }
}

// Adds the writer of one enabled filter to the logger, as its type says.
void AddFilterWriter(utils::SafeLogger& logger, const std::string& path, const xmlFilter& filter) {
  const utils::LogOp op = LevelOpOf(filter.LevelOp);
  utils::LogLevel level = utils::kLogInfo;
  if (auto it = LevelNames().find(filter.Level); filter.HasLevel && it != LevelNames().end()) {
    level = it->second;
  } else {
    Report(Sprintf("LoadConfiguration: Error: Required child <%s> for filter has unknown value in %s: %s\n",
                   "level", path, filter.Level));
  }
  if (filter.Type == "file") {
    if (auto writer = xmlToFileLogWriter(path, filter.Property)) {
      writer->SetLvlFilter(level, op);
      logger.AddWriter(std::move(writer));
    }
  } else if (filter.Type == "console") {
    auto writer = xmlToConsoleLogWriter(path, filter.Property);
    writer->SetLvlFilter(level, op);
    logger.AddWriter(std::move(writer));
  } else {
    Report(Sprintf("LoadConfiguration: Error: Could not load XML configuration in %s: unknown filter type \"%s\"\n",
                   path, filter.Type));
    // The line above reads as if the whole file failed: only this filter is skipped.
    Report(Sprintf("LoadConfiguration: Warning: the filter of type \"%s\" is skipped; the other filters of %s are loaded\n",
                   filter.Type, path));
  }
}

}  // namespace

utils::Result<xmlLoggerConfig> ParseXmlLoggerConfig(std::string_view text) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
  if (!parsed) {
    return {{}, Error::New(Sprintf("%s at offset %d", parsed.description(), static_cast<int64_t>(parsed.offset)))};
  }
  xmlLoggerConfig config;
  for (const pugi::xml_node& node : doc.document_element().children("filter")) {
    xmlFilter filter;
    filter.Enabled = node.attribute("enabled").value();
    filter.Tag = TextOf(node.child("tag"));
    filter.HasLevel = static_cast<bool>(node.child("level"));
    filter.Level = TextOf(node.child("level"));
    filter.LevelOp = TextOf(node.child("levelmatch"));
    filter.Type = TextOf(node.child("type"));
    for (const pugi::xml_node& prop : node.children("property")) {
      filter.Property.push_back({prop.attribute("name").value(), TextOf(prop)});
    }
    config.Filter.push_back(std::move(filter));
  }
  return {std::move(config), Error()};
}

Error SafeLoggerLoadXmlConfiguration(utils::SafeLogger& logger, const std::string& path) {
  auto [text, err] = ReadWhole(path);
  if (err) return err;
  auto [config, perr] = ParseXmlLoggerConfig(text);
  if (perr) {
    return Error::New(Sprintf("LoadConfiguration: Error: Could not parse XML configuration in %q: %s\n", path,
                              perr.Text()));
  }
  for (const xmlFilter& filter : config.Filter) {
    if (filter.Enabled == "false") continue;
    AddFilterWriter(logger, path, filter);
  }
  return Error();
}

std::shared_ptr<utils::LoggerConsoleWriter> xmlToConsoleLogWriter(const std::string& path,
                                                                  const std::vector<xmlProperty>& props) {
  std::string format = kXmlDefaultFormat;
  for (const xmlProperty& prop : props) {
    if (prop.Name == "format") {
      format = TrimProperty(prop.Value) + "\r\n";
    } else {
      Report(Sprintf("LoadConfiguration: Warning: Unknown property \"%s\" for console filter in %s\n", prop.Name,
                     path));
    }
  }
  return utils::NewLoggerConsoleWriter(std::move(format));
}

std::shared_ptr<utils::LoggerTypeFileWriter> xmlToFileLogWriter(const std::string& path,
                                                                const std::vector<xmlProperty>& props) {
  std::string filename, format = kXmlDefaultFormat;
  int64_t maxsize = 0, cachesize = 0;
  bool maxsize_wrong = false;
  for (const xmlProperty& prop : props) {
    const std::string value = TrimProperty(prop.Value);
    if (prop.Name == "filename") filename = value;
    else if (prop.Name == "format") format = value + "\r\n";
    else if (prop.Name == "maxsize" || prop.Name == "cachesize") {
      const std::optional<int64_t> size = utils::ParseSizeText(value);
      // A size that does not read is never taken as 0: without a limit the file would grow
      // until the disk is full, so the filter is skipped; a buffer size falls back to none.
      if (!size) {
        const bool limit = prop.Name == "maxsize";
        Report(Sprintf("LoadConfiguration: Error: Property \"%s\" for file filter in %s is no size: \"%s\" (%s); %s\n",
                       prop.Name, path, value, utils::kSizeForms,
                       limit ? "the filter is skipped" : "the file is written through (cachesize 0)"));
        if (limit) maxsize_wrong = true;
        else cachesize = 0;
      } else if (prop.Name == "maxsize") {
        maxsize = *size;
        maxsize_wrong = false;
      } else {
        cachesize = *size;
      }
    } else {
      Report(Sprintf("LoadConfiguration: Warning: Unknown property \"%s\" for file filter in %s\n", prop.Name, path));
    }
  }
  if (filename.empty()) {
    Report(Sprintf("LoadConfiguration: Error: Required property \"%s\" for file filter missing in %s\n", "filename",
                   path));
    return nullptr;
  }
  if (maxsize_wrong) return nullptr;
  auto writer = utils::NewLoggerTypeFileWriter(filename);
  writer->SetMsgFormat(format).ConfigMaxFileSize(maxsize).ConfigFileCacheSize(cachesize);
  return writer;
}

}  // namespace proj
