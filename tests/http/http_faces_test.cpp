// Plug-in request records and how a face's result becomes the reply.
#include "http/http_faces.h"

#include <gtest/gtest.h>

#include "platform/http/response_recorder.h"

namespace {

using platform::http::Request;
using platform::http::ResponseRecorder;
using plgnet::HttpFaceResult;
using wrapper::SuperValue;

// The reply a client gets when a face first does face(rec) and then returns its result.
std::string Reply(const std::function<HttpFaceResult(plgnet::PlgHttpRec&)>& face, std::string* type = nullptr) {
  Request req;
  ResponseRecorder w;
  const auto rec = plgnet::NewPlgHttpRec(&w, &req);
  plgnet::ApplyHttpFaceResult(*rec, face(*rec));
  rec->Close();
  rec->Close();
  if (type) *type = w.headers().Get("Content-Type");
  return w.body();
}

TEST(HttpFaces, ResultsBecomeReplies) {
  std::string type;
  EXPECT_EQ(Reply(
                [](plgnet::PlgHttpRec& rec) {
                  rec.SetValues("n", 1);
                  return HttpFaceResult{{}, 503, utils::Error::New("插件:x 配置错误")};
                },
                &type),
            R"({"n":1,"code":-1,"errcode":503,"msg":"\u63D2\u4EF6:x \u914D\u7F6E\u9519\u8BEF"})");
  EXPECT_EQ(type, "application/json");

  EXPECT_EQ(Reply([](plgnet::PlgHttpRec& rec) {
              rec.ResponseText("own page");
              return HttpFaceResult{{}, 404, utils::Error::New("late")};
            }),
            "own page");

  EXPECT_EQ(Reply([](plgnet::PlgHttpRec&) { return HttpFaceResult{SuperValue::NewObject(), 0, {}}; }, &type), "{}");
  EXPECT_EQ(type, "application/json");

  EXPECT_EQ(Reply([](plgnet::PlgHttpRec& rec) {
              rec.ResponseAsJSON();
              return HttpFaceResult{std::string("not a tree"), 0, {}};
            }),
            "{}");
  EXPECT_EQ(Reply([](plgnet::PlgHttpRec&) { return HttpFaceResult{}; }, &type), "");
  EXPECT_EQ(type, "");
}

TEST(HttpFaces, RecordSettingsApplyToNewRecords) {
  Request req;
  ResponseRecorder plain;
  EXPECT_TRUE(plgnet::NewPlgHttpRec(&plain, &req)->EncodeJSONEscape);
  EXPECT_FALSE(plain.headers().Has("Access-Control-Allow-Origin"));
  EXPECT_FALSE(plgnet::NewPlgHttpRec(&plain, &req)->Req);  // the body is read only on demand

  plgnet::SetReplyJSONEscape(false);
  plgnet::SetReplyAllowCross(true);
  ResponseRecorder cross;
  EXPECT_FALSE(plgnet::NewPlgHttpRec(&cross, &req)->EncodeJSONEscape);
  EXPECT_EQ(cross.headers().Get("Access-Control-Allow-Origin"), "*");
  plgnet::SetReplyJSONEscape(true);
  plgnet::SetReplyAllowCross(false);
}

}  // namespace
