// plgbase: module initialisation, called at the top of main before the main routine, after the
// program arguments are known (utils::SetCommandLineArgs). In this order it makes the plug-in
// registry "plugs", the plug-in event centre and the change log, fixes the app name and the app
// root, and registers the file loader "plg.fileloader".
#pragma once

namespace plgbase {

void RegisterModule();

}  // namespace plgbase
