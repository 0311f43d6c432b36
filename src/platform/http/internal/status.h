// Status codes a reply may carry.
#pragma once

namespace platform::http::internal {

// status itself when it is a final status (200..999), else 500.
inline int ValidStatus(int status) { return status >= 200 && status <= 999 ? status : 500; }

}  // namespace platform::http::internal
