// platform::tls::NewSocketBio: OpenSSL's view of a non-blocking socket, read with recv() and
// written with send(MSG_NOSIGNAL), so a peer that has gone never raises SIGPIPE (OpenSSL's own
// socket BIO writes with write()). A call that would block asks OpenSSL to retry; the end of
// the stream is reported as such, so that OpenSSL can tell an unexpected end from a failure.
// The BIO does not own the descriptor.
#pragma once

struct bio_st;

namespace platform::tls {

// A new BIO on fd, or nullptr when OpenSSL could not make one.
bio_st* NewSocketBio(int fd);

}  // namespace platform::tls
