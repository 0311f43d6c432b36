// Fixtures of the plug-in tests: module initialisation as main does it, loading items through the
// host's one load path, a sink plug-in that records what channels hand to it, and a caster
// stand-in (a listener on 127.0.0.1 whose peer the test drives).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dbservice/dbservice_module.h"
#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/registry/create_factory.h"
#include "foundation/variant/variant.h"
#include "host/plugs/plug_caps.h"
#include "host/plugs/plug_registry.h"
#include "http/http_faces.h"
#include "http/plugin_request.h"
#include "platform/http/request.h"
#include "platform/http/response_recorder.h"
#include "plugins/plugin_modules.h"
#include "support/eventually.h"
#include "support/sv_json.h"
#include "support/tcp_peers.h"
#include "wrapper/super_value.h"

namespace plugtest {

using utils::Variant;
using wrapper::SuperValue;

// One message that reached a sink.
struct Message {
  std::string topic;
  Variant sender, data, tag;
};

// "test.sink": takes data itself (IDispatchData) and keeps every message.
class Sink : public utils::Object, public plgbase::IDispatchData {
 public:
  utils::Error DispatchData(const std::string& topic, const Variant& sender, const Variant& data,
                            const Variant& tag) override {
    std::lock_guard lock(mu_);
    got_.push_back({topic, sender, data, tag});
    return {};
  }
  std::vector<Message> Got() const {
    std::lock_guard lock(mu_);
    return got_;
  }
  // The byte buffers received, joined.
  std::string Bytes() const {
    std::string out;
    for (const Message& m : Got()) {
      if (const auto* b = m.data.Get<utils::Bytes>()) out.append(b->begin(), b->end());
    }
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Message> got_;
};

// The host's and the plug-in modules as main registers them, once per test binary, and the
// sink's creator.
inline void InitModules() {
  static const bool done = [] {
    plugins::RegisterAllModules();
    plgdb::RegisterModule();
    // Data only: the outside doors may load it, as the relay's own types.
    utils::RegisterCreate(
        "test.sink",
        [](const utils::VariantList&) -> utils::Result<utils::ObjectRef> {
          return {std::make_shared<Sink>(), {}};
        },
        utils::ForOutsideDoors());
    return true;
  }();
  (void)done;
}

using testsupport::Json;

// Loads {"id","type","conf"} through the host's load path; the object made or kept.
inline utils::ObjectRef Load(const std::string& id, const std::string& type, std::string_view conf = "{}") {
  const plgbase::PlugLoadResult r = plgbase::innerPlgCheckReloadConf(id, type, Json(conf));
  EXPECT_TRUE(r.err.Ok()) << id << ": " << r.err.Text();
  return r.obj;
}

// Empties the holders of the ids (their objects are released), so that a repeated test starts
// afresh.
inline void Unload(std::initializer_list<std::string> ids) {
  for (const std::string& id : ids) plgbase::innerPlgCheckReloadConf(id, "NONE", SuperValue());
}

template <class T>
std::shared_ptr<T> Find(const std::string& id) {
  return std::dynamic_pointer_cast<T>(plgbase::FindPluginByID(id));
}

// The first value tree (a status record, as a rule) that reaches the sink on topic; empty when
// none came before the hang guard.
inline SuperValue AwaitRecord(const Sink& sink, const std::string& topic) {
  SuperValue record;
  testsupport::Eventually([&] {
    for (const Message& m : sink.Got()) {
      if (m.topic == topic && !record) record = SuperValue::FromVariant(m.data);
    }
    return static_cast<bool>(record);
  });
  return record;
}

// The reply of a plug-in's status face to a request with the query.
inline platform::http::ResponseRecorder StatusReply(plgnet::IHttpStatus& plug, const std::string& query) {
  platform::http::Request req;
  req.raw_query = query;
  platform::http::ParseQuery(query, req.query);
  platform::http::ResponseRecorder w;
  const auto rec = plgnet::NewPlgHttpRec(&w, &req);
  plug.OnHttpStatus(*rec);
  return w;
}

inline std::string Text(const utils::Bytes& b) { return std::string(b.begin(), b.end()); }
inline utils::Bytes BytesOf(std::string_view s) { return utils::Bytes(s.begin(), s.end()); }

// Each test names its plug-ins after itself, so that tests never share a registry entry.
inline std::string Name(std::string_view suffix) {
  return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
         std::string(suffix);
}

// The reply to a request with query that face (a call taking the request record) answers,
// its result applied as the control service applies it.
template <class Face>
platform::http::ResponseRecorder CallFace(Face&& face, const std::string& query) {
  platform::http::Request req;
  req.raw_query = query;
  platform::http::ParseQuery(query, req.query);
  platform::http::ResponseRecorder w;
  const auto rec = plgnet::NewPlgHttpRec(&w, &req);
  plgnet::ApplyHttpFaceResult(*rec, face(*rec));
  return w;
}

}  // namespace plugtest
