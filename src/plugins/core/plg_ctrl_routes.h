// The routes of the plug-in control service, on the default route map:
//
//   "/plug/"                <id>[/<action>...]: the plug-in's face for the action ("do",
//                           "status", "reload", compared in lower case), else its index face.
//                           503 "invalid url(%s)!" for nothing after "/plug/", 404
//                           "plug:%s not found!" for an unknown id, 503
//                           "plug:%s not support IHttpIndex" without an index face
//   "/plug/status"          ?id=: that plug-in's status face (503 "plug:%s not found!",
//                           "plug:%s not support IHttpStatus"); without id the host status
//                           {"runsecs","buildtime","uuid","addr","timeunixsecs"}
//   "/plug/do"              ?id=: that plug-in's do face (503 "plug:%s not support IHttpDo")
//   "/plug/status/workers"  the default worker pool's status text (?id= one group)
//   "/plug/status/cron"     the cron's worker status text
//   "/plug/changed"         the change log as a table page (?id= one plug-in)
//   "/sys/cmd"              a JSON body of items through the one creation path
//   "/sys/reload"           the configuration file again, then "/plug/reload" on the default hub
// "id" is read from a JSON body first, then from the query. Every route is a ControlRoute
// (control_route.h): no cross-origin grant in any reply, JSON bodies only with a JSON
// Content-Type, a body that does not parse answered 400. "/sys/cmd" needs its body; it and
// "/sys/reload" act only on a POST from no other site (405 / 403 otherwise), and so do the faces
// that change state (do faces unless their plug-in says otherwise, reload faces, the action
// "reload"), whether reached through "/plug/" or "/plug/do". Classes on the route map: "/sys/cmd"
// and "/sys/reload" change state; "/plug/" and "/plug/do" decide per request (the dispatcher asks
// each face, and a face that serves both kinds, such as the older database plug-in's index face,
// admits each request itself); the status routes and the change log only read. The status texts, the worker and cron
// texts and the host status are "text/plain; charset=utf-8".
// Handlers run on the server's connection threads, concurrently; they share nothing but the
// registries they read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/core/object.h"
#include "http/route_mux.h"

namespace plgnet {

// Makes the default route map when needed and registers the eight routes for owner (a control
// routes' owner), each unless another service holds it already; service (weak) is the sender of
// "/plug/reload". The routes that
// this registration took, other than the worker and cron status routes: those that the
// service removes when it is closed, so that closing one of two services leaves the other's
// routes alone.
std::vector<std::string> RegisterPlgCtrlRoutes(std::weak_ptr<utils::Object> service, const gohttp::RouteOwner& owner);
// Removes the given routes of owner from the default route map.
void UnRegisterPlgCtrlRoutes(const std::vector<std::string>& routes, const gohttp::RouteOwner& owner);

}  // namespace plgnet
