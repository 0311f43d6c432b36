// CheckRequestFraming: whether a request's Transfer-Encoding lets its body be delimited safely.
//
// Every Transfer-Encoding field of the request, joined as one list, must end in "chunked" and
// hold it once, or the end of the body cannot be told and what follows would be read as the next
// request (the desync an intermediary that frames differently exploits): 400. Codings before
// the final "chunked" (gzip, say) are not decoded here: 501. 0 when the framing is sound (also
// when there is no Transfer-Encoding at all).
#pragma once

#include <string_view>
#include <vector>

namespace platform::http::internal {

int CheckRequestFraming(const std::vector<std::string_view>& transfer_encodings);

}  // namespace platform::http::internal
