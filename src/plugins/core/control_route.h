// What every route of the plug-in control service shares, whatever its handler:
//
//  - ControlRoute: the reply carries no "Access-Control-Allow-*" header, whoever set one (a
//    plug-in's face, the module's cross-origin setting): a browser never lets a page of another
//    site read a control reply or send it a request that needs consent. A route that changes
//    state is reached only through platform::http::StateChanging (POST, from no other site).
//  - TakeControlBody: a route's JSON body. Only a body whose Content-Type is JSON
//    (platform::http::IsJSONMediaType) is read. A body that is not valid JSON is answered 400
//    {"code":-1,"errcode":400,"msg":"请求体不是有效的JSON(位置N): <reader error>"}; a route that
//    needs a body answers an empty one 400 "请求体为空" and one of another type 415
//    "请求体须为JSON(Content-Type: application/json), 收到:<type>", in the same envelope.
#pragma once

#include "platform/http/handler.h"
#include "http/plugin_request.h"

namespace plgnet {

enum class ControlBody {
  kNone,      // the route reads no body
  kOptional,  // a JSON body, when one is sent, supplies parameters beside the query
  kRequired,  // the route's input is the body
};

// handler as a control route; changes_state puts it behind platform::http::StateChanging.
platform::http::Handler ControlRoute(platform::http::Handler handler, bool changes_state);

// Reads rec's body as use says into rec.Req; false when the body was refused and answered.
bool TakeControlBody(PlgHttpRec& rec, ControlBody use);

}  // namespace plgnet
