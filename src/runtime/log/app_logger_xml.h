// The logger set-up file "log.xml": a root element of any name holding "filter" elements, read
// in document order:
//   <logging>
//     <filter enabled="true">
//       <tag>stdout</tag>  <type>console</type>  <level>DEBUG</level>  <levelmatch>EQ</levelmatch>
//       <property name="format">[%D %T] [%L] %M (%s)</property>
//     </filter>
//     <filter enabled="true">
//       <type>file</type>  <level>INFO</level>
//       <property name="filename">log/app-%E.log</property>
//       <property name="maxsize">10M</property>  <property name="cachesize">0</property>
//     </filter>
//   </logging>
// enabled "false" (exactly) skips a filter. level: FINEST 0, FINE 1, DEBUG 2, TRACE 3, INFO 4,
// WARNING 5, ERROR and CRITICAL 6; any other text (compared exactly, blanks and case included)
// is reported and taken as INFO. levelmatch: EQ (equal), LT (at most), anything else at least.
// type: console (property format) or file (filename, required; format; maxsize; cachesize,
// sizes as utils::ParseSizeText reads them: "10M", "10 MB", "512"; a maxsize that is no size
// skips the filter, a cachesize that is no size is taken as 0, each reported). Property values are trimmed of
// blanks, CR and LF; a format gets "\r\n" appended. Unknown properties and filter types are
// reported on standard error and ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.h"
#include "runtime/log/logger_console_writer.h"
#include "runtime/log/logger_type_file_writer.h"
#include "runtime/log/safe_logger.h"

namespace proj {

inline constexpr char kXmlDefaultFormat[] = "[%d %t] [%L] %M (%s)\r\n";

struct xmlProperty {
  std::string Name;
  std::string Value;
};

struct xmlFilter {
  std::string Enabled;
  std::string Tag;
  std::string Level;
  bool HasLevel = false;
  std::string LevelOp;
  std::string Type;
  std::vector<xmlProperty> Property;
};

struct xmlLoggerConfig {
  std::vector<xmlFilter> Filter;
};

// Reads the file and adds the writers of every usable filter to the logger. The errors (no
// writer added): "LoadConfiguration: Error: Could not open %q for reading: %s\n", "... Could not
// read %q: %s\n", "... Could not parse XML configuration in %q: %s\n".
utils::Error SafeLoggerLoadXmlConfiguration(utils::SafeLogger& logger, const std::string& path);

// The document's filters; the parse error text (without the prefix above) when it is not
// well-formed XML with a root element.
utils::Result<xmlLoggerConfig> ParseXmlLoggerConfig(std::string_view text);

std::shared_ptr<utils::LoggerConsoleWriter> xmlToConsoleLogWriter(const std::string& path,
                                                                  const std::vector<xmlProperty>& props);
// Null when no non-empty "filename" is given (reported).
std::shared_ptr<utils::LoggerTypeFileWriter> xmlToFileLogWriter(const std::string& path,
                                                                const std::vector<xmlProperty>& props);

}  // namespace proj
