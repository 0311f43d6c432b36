// zuknet::DoIoCopy / DoIoCopyEx: pump bytes from one socket to another until either fails.
//
// Each pass takes a fresh buffer from makeBuf (when it is empty or gives an empty one, a buffer
// sized by TcpReadSize: what the stream's pace fills, 1 KiB to 64 KiB), reads
// once from `from`, adds the bytes read to counter, shows them to onRecv, and writes them whole
// to `to`, failing the write when `to` takes no byte for write_stall (zero: no bound). DoIoCopyEx also passes
// them through convert (when set) and writes what it returns; an empty result writes nothing for that read.
// There is no framing: one read is one hook call.
//
// The loop ends at the first read or write error: onEnd gets the error (of kind kEndOfStream,
// text "EOF", when the reading side ended) and whether the write side failed. onFinish then runs on every way
// out, also when a hook throws (the exception goes on to the caller). A missing read socket (from < 0) ends
// the loop at once with "conn(from) is nil". Every callback may be empty.
//
// The loop runs on the calling thread and never closes a socket; its owner wakes it by shutting
// either socket down.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "foundation/core/error.h"
#include "foundation/variant/variant.h"

namespace zuknet {

using IoCopyEndFunc = std::function<void(const utils::Error& err, bool writeSide)>;
using IoBufMakerFunc = std::function<utils::Bytes()>;
using IoRecvHookFunc = std::function<void(const utils::Bytes& buf)>;
using IoConvertFunc = std::function<utils::Bytes(utils::Bytes buf)>;

void DoIoCopy(int to, int from, std::atomic<int64_t>* counter, const IoCopyEndFunc& onEnd,
              const std::function<void()>& onFinish, const IoBufMakerFunc& makeBuf,
              const IoRecvHookFunc& onRecv, std::chrono::milliseconds write_stall);

void DoIoCopyEx(int to, int from, std::atomic<int64_t>* counter, const IoCopyEndFunc& onEnd,
                const std::function<void()>& onFinish, const IoBufMakerFunc& makeBuf,
                const IoRecvHookFunc& onRecv, const IoConvertFunc& convert,
                std::chrono::milliseconds write_stall);

}  // namespace zuknet
