// The table of every registered plug-in type, each with a small configuration it can be made
// with ("{}" where the type needs nothing). The life-cycle test makes every type from it and
// checks that the registry knows no type it lacks; the guide's test checks that README.md
// describes every type in it.
#pragma once

#include <map>
#include <string>

namespace plugtest {

inline const std::map<std::string, std::string>& TypeTable() {
  static const std::map<std::string, std::string> table = {
      {"comm.proxy.tcp", R"({"frontend":"127.0.0.1:0","backend":"127.0.0.1:1"})"},
      {"comm.tcpclt", R"({"remoteaddr":"127.0.0.1:1"})"},
      {"comm.tcpsvr", R"({"addr":"127.0.0.1:0"})"},
      {"core.cmd", "{}"},
      {"core.cmd.v0", "{}"},
      {"core.fatal.log", "{}"},
      {"core.fatal.log.v0", "{}"},
      {"core.http.cache.clt", "{}"},
      {"core.http.cmd.clt", R"({"url":"http://127.0.0.1:1/cmd"})"},
      {"core.http.cmd.wsclt", R"({"url":"ws://127.0.0.1:1/"})"},
      {"core.http.wsclt", "{}"},
      {"core.iochannel", "{}"},
      {"core.iochannel.v0", "{}"},
      {"core.notify", "{}"},
      {"core.notify.v0", "{}"},
      {"core.sflogger.filelogger", "{}"},
      {"core.sflogger.filelogger.v0", "{}"},
      {"core.sflogger.netlogger", "{}"},
      {"core.shell.filelist.v0", "{}"},
      {"core.shellrunner", "{}"},
      {"core.shellrunner.v0", "{}"},
      {"core.subscriber", "{}"},
      {"core.subscriber.v0", "{}"},
      {"db.base", "{}"},
      {"db.datasource", "{}"},
      {"db.helper", "{}"},
      {"gnss.tarq.snmp", "{}"},
      {"http.cmd.filesvr", "{}"},
      {"http.cmd.upload", R"({"id":"lifecycle-upload","root":"."})"},
      {"http.cmd.wssvr", "{}"},
      {"http.def.wssvr", "{}"},
      {"http.wsclt", "{}"},
      {"net.http.cache.clt", "{}"},
      {"net.http.clt.notify", R"({"url":"http://127.0.0.1:1/notify"})"},
      {"net.http.cmd.clt", R"({"url":"http://127.0.0.1:1/cmd"})"},
      {"net.http.filesvr", "{}"},
      {"net.http.fileupload", "{}"},
      {"net.http.plgctrl", R"({"addr":"127.0.0.1:0"})"},
      {"net.tcpsvr", R"({"addr":"127.0.0.1:0"})"},
      {"net.wsclt.ex", "{}"},
      {"net.wsclt.test", "{}"},
      {"plg.fileloader", "{}"},
  };
  return table;
}

}  // namespace plugtest
