// plgbase: the placeholders that turn configured texts (file names, topics, URLs, command lines)
// into their run-time values. Every replacement is plain text substitution of all occurrences.
//
//   ReplacePlaceholder             "$appuuid$" -> the application identity
//   ReplacePlaceholderForFileName  "$appuuid$", "$approot$", "$appname$", "$configfile$" (the
//                                  factory variable "startup.config-file"), "$cmd-addr$"
//                                  ("startup.cmd-addr"), "$buildtime$", in this order, then
//                                  the date keys of utils::ParseTimeFmt ("$yyyy$", "#mm#" ...)
//                                  for the current local time
//
// Names between "$$" marks (factory variables) are utils::ReplacePlaceholder's.
#pragma once

#include <string>
#include <string_view>

namespace plgbase {

inline constexpr char kVarConfigFile[] = "startup.config-file";
inline constexpr char kVarCmdAddr[] = "startup.cmd-addr";

std::string ReplacePlaceholder(std::string_view text);
std::string ReplacePlaceholderForFileName(std::string_view text);

// The text of a factory variable; "" when it is not set.
std::string FactoryVarText(const char* name);
// Stores a provider that gives text as the factory variable name.
void StoreFactoryVarText(const char* name, std::string text);

}  // namespace plgbase
