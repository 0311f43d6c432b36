// platform::net::ShutdownLatch: how other threads wake the one thread that owns a socket.
//
// The owning thread attaches the descriptor it is about to wait on and detaches it before it
// closes it. Trip shuts the attached descriptor down (its reads see the end of the stream, its
// writes and a connect in progress fail, a waiting accept wakes) and keeps doing so for every
// descriptor attached later, until Reset. Attach, Detach and Trip share one lock, so a shutdown
// can never reach a descriptor that was closed and reused meanwhile.
#pragma once

#include <mutex>

namespace platform::net {

class ShutdownLatch {
 public:
  void Attach(int fd);  // shuts fd down at once when the latch is tripped
  void Detach();
  void Trip();
  bool Tripped() const;
  void Reset();  // un-trips; an attached descriptor stays attached

 private:
  mutable std::mutex mu_;
  int fd_ = -1;           // guarded by mu_
  bool tripped_ = false;  // guarded by mu_
};

}  // namespace platform::net
