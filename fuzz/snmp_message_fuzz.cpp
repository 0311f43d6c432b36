// The SNMP message decoder on datagrams from an agent: every input decodes or fails with an
// error, never crashes or reads outside the input, and a decoded message survives encoding and
// decoding again unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/snmp/message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::snmp::Message msg;
  if (platform::snmp::Decode(std::string_view(reinterpret_cast<const char*>(data), size), msg)) return 0;
  for (const auto& var : msg.pdu.vars) {
    (void)var.Number();
    (void)var.Text();
  }
  std::string again;
  if (platform::snmp::Encode(msg, again)) __builtin_trap();
  platform::snmp::Message back;
  if (platform::snmp::Decode(again, back) || !(back == msg)) __builtin_trap();
  return 0;
}
