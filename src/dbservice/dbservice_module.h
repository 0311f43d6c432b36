// Module initialisation of the database plug-ins: the handle limit of 32 open database handles per
// data source (DBConnBlock) and the creators "db.base", "db.datasource" and "db.helper" (a name already taken
// keeps its first creator). Called once by main after the plug-in modules, and by tests that
// load database plug-ins.
#pragma once

namespace plgdb {

void RegisterModule();

}  // namespace plgdb
