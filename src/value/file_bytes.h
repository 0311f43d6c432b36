// Whole-file reading and writing for the value tree (JSON files, binary payloads), with the
// platform's error texts ("open PATH: No such file or directory").
#pragma once

#include <memory>
#include <span>
#include <string>

#include "foundation/core/error.h"

namespace qjsvalue {

// The whole regular file (utils::OpenRegularFile), up to utils::kMaxReadFileBytes (utils::FileTooLargeError past them).
utils::Result<std::shared_ptr<std::string>> ReadFileBytes(const std::string& path);
// Creates or truncates the file (permission 0644 when created) and writes the bytes.
utils::Error WriteFileBytes(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace qjsvalue
