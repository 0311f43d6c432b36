#include "host/facts/app_identity.h"

#include <errno.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "foundation/core/locked_field.h"
#include "foundation/files/files.h"
#include "foundation/log/logger.h"
#include "foundation/text/random.h"
#include "foundation/text/scrambler.h"
#include "foundation/text/strings.h"
#include "foundation/variant/sprintf.h"
#include "host/facts/hardware_address.h"
#include "platform/text/trim.h"

#ifndef PLGHOST_IDENTITY_KEY
#define PLGHOST_IDENTITY_KEY "plgk"
#endif
#ifndef PLGHOST_IDENTITY_MARKER
#define PLGHOST_IDENTITY_MARKER "PHI"
#endif

namespace PrjConf {
namespace {

constexpr std::string_view kKey = PLGHOST_IDENTITY_KEY;
constexpr std::string_view kMarker = PLGHOST_IDENTITY_MARKER;
static_assert(kMarker.size() == 3, "the identity marker is three characters");
constexpr std::string_view kBlanks = " \r\n\t";
// The longest id a caller may ask for, and the largest file read as an identity file.
constexpr size_t kMaxIdLength = 64;
constexpr int64_t kMaxFileBytes = 4096;

constexpr std::array<uint32_t, 256> MakeCrc24Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i << 16;
    for (int bit = 0; bit < 8; ++bit) {
      crc <<= 1;
      if (crc & 0x1000000) crc ^= 0x1864CFB;
    }
    table[i] = crc & 0xFFFFFF;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrc24 = MakeCrc24Table();

struct State {
  std::mutex mu;
  std::shared_ptr<std::string> app_uuid_flag = std::make_shared<std::string>();
  std::shared_ptr<std::string> uuid_file_flag = std::make_shared<std::string>();
  std::string identity;
  const std::string prefix;  // the module's identity prefix: empty, and nothing sets it
};

State& S() {
  static State state;
  return state;
}

std::string Decorated(std::string_view prefix, std::string_view suffix, std::string_view id) {
  std::string out;
  if (!prefix.empty()) out.append(prefix).append("-");
  if (!suffix.empty()) out.append(suffix).append("-");
  return out.append(id);
}

// What an identity file holds, and why it may not be replaced.
struct IdentityFile {
  std::optional<std::string> content;  // a text of the shape this host writes
  std::string refusal;                 // set: the file is not one this host wrote
};

// The shape of what this host writes: an even number of upper-case hexadecimal digits, a salt
// byte, the marker and an id of up to kMaxIdLength characters (a trailing line end allowed, as
// an editor leaves it).
bool HasIdentityShape(std::string_view text) {
  text = platform::text::TrimRight(text, kBlanks);
  const size_t min_digits = 2 * (1 + kMarker.size()), max_digits = 2 * (1 + kMarker.size() + kMaxIdLength);
  return text.size() % 2 == 0 && text.size() >= min_digits && text.size() <= max_digits &&
         text.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

// A missing or empty file may be written; any other is read only when it is a small regular
// file, and may be replaced only when it has the shape of an identity.
IdentityFile InspectIdentityFile(const std::string& file) {
  IdentityFile out;
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) {
    if (errno != ENOENT) out.refusal = utils::Sprintf("cannot be read (%s)", std::strerror(errno));
    return out;
  }
  if (S_ISDIR(st.st_mode)) {
    out.refusal = "is a directory";
  } else if (!S_ISREG(st.st_mode)) {
    out.refusal = "is not a regular file";
  } else if (st.st_size > kMaxFileBytes) {
    out.refusal =
        utils::Sprintf("holds %d bytes, far more than an identity", static_cast<int64_t>(st.st_size));
  }
  if (!out.refusal.empty() || st.st_size == 0) return out;
  auto [bytes, err] = utils::ReadFile(file, kMaxFileBytes);
  if (err) {
    out.refusal = utils::Sprintf("cannot be read (%s)", err.Text());
    return out;
  }
  std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.empty()) return out;
  if (!HasIdentityShape(text)) {
    out.refusal = utils::Sprintf("holds no identity this host wrote (%d bytes of other text)",
                                 static_cast<int64_t>(text.size()));
    return out;
  }
  out.content = std::move(text);
  return out;
}

}  // namespace

uint32_t Checksum24(std::string_view bytes) {
  uint32_t reg = 0;
  for (const char c : bytes) {
    const uint32_t index = (static_cast<uint8_t>(c) ^ (reg >> 16)) & 0xFF;
    reg = ((reg << 8) & 0xFFFFFF) ^ kCrc24[index];
  }
  return reg;
}

void CmdFlagPrepareUUIDFileFunc(utils::FlagSet& set) {
  auto uuid_file = set.String("uuidfile", "", "");
  auto app_uuid = set.String("app-uuid", "", "");
  std::lock_guard lock(S().mu);
  S().uuid_file_flag = std::move(uuid_file);
  S().app_uuid_flag = std::move(app_uuid);
}

std::string MakeAppUUIDByUUIDFile(std::string_view prefix, std::string_view suffix, std::string_view name,
                                  int n) {
  const std::string file = name.empty() ? "app.uuid" : std::string(name);
  const IdentityFile found = InspectIdentityFile(file);
  if (found.content) {
    const std::string text = utils::Decrypt(*found.content, kKey);
    const std::string_view id = std::string_view(text).substr(std::min(text.size(), kMarker.size()));
    // Only an id of hexadecimal digits is accepted: the file may have been altered by hand.
    const bool hex = !id.empty() && id.find_first_not_of("0123456789ABCDEFabcdef") == std::string_view::npos;
    if (text.size() > kMarker.size() && text.compare(0, kMarker.size(), kMarker) == 0 && hex &&
        (n < 1 || text.size() == static_cast<size_t>(n) + kMarker.size())) {
      return Decorated(prefix, suffix, id);
    }
  }
  const std::string id = utils::RandHexString(n > 0 ? n : 6);
  const auto log = utils::AppLog();
  if (!found.refusal.empty()) {
    // Not a file this host wrote (a typed name, the configuration file, a directory): it is
    // left as it is, and this run's identity lives in memory only.
    log->WarnTypef("STATE",
                   "uuidfile %s %s: not replaced; the identity %s of this run is not kept across starts",
                   file, found.refusal, id);
    return Decorated(prefix, suffix, id);
  }
  if (found.content) {
    log->WarnTypef(
        "STATE", "uuidfile %s holds an identity of another key, marker or length: replaced by a new one (%s)",
        file, id);
  }
  const std::string scrambled = utils::Encrypt(std::string(kMarker) + id, kKey);
  auto [written, werr] = utils::NewFileData(
      file, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(scrambled.data()), scrambled.size()));
  if (werr) {
    std::fputs(utils::Sprintf("uuid write %s err", file).c_str(), stderr);
    std::fflush(stderr);
    log->WarnTypef(
        "STATE",
        "uuidfile %s could not be written (%s): the identity %s of this run is not kept across starts", file,
        werr.Text(), id);
  }
  return Decorated(prefix, suffix, id);
}

std::string MakeAppId(std::string_view prefix, std::string_view suffix) {
  const std::string mac = zuknet::GetFirstMacAsStringEx();
  const std::string out = Decorated(prefix, suffix, utils::Sprintf("%X", Checksum24(mac)));
  return std::string(utils::Trim(out, kBlanks));
}

void MakeAppUUIDByStartupArgs(std::string_view suffix) {
  std::string app_uuid, uuid_file;
  {
    std::lock_guard lock(S().mu);
    app_uuid = *S().app_uuid_flag;
    uuid_file = *S().uuid_file_flag;
  }
  std::string id;
  if (!app_uuid.empty()) {
    id = app_uuid;
  } else if (!uuid_file.empty()) {
    id = MakeAppUUIDByUUIDFile(S().prefix, suffix, uuid_file, 0);
  } else {
    id = std::string(utils::Trim(MakeAppId(S().prefix, suffix), kBlanks));
  }
  std::lock_guard lock(S().mu);
  S().identity = std::move(id);
}

std::string AppUUID() { return utils::ReadLocked(S().mu, S().identity); }

}  // namespace PrjConf
