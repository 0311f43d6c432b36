#include "dbservice/plg_db/plg_db_params.h"

namespace plgdb {

utils::Error PlgDBParamBase::Close() {
  if (Dao) {
    Dao->Close();
    Dao.reset();
  }
  return {};
}

std::pair<bool, utils::Variant> PlgDBParamBase::GetParamVal(std::string_view name) const {
  if (!GetParamValFunc) return {false, {}};
  return GetParamValFunc(name);
}

PrjHttpServ::ParamValueGetter PlgDBParamBase::Getter() const {
  return PrjHttpServ::GetterOf(GetParamValFunc);
}

std::string PlgDBParamBase::ReqStringByName(std::string_view name, std::string_view def) const {
  const wrapper::SuperValue value = Req ? Req.ValueByPath(name) : wrapper::SuperValue();
  return value ? PrjHttpServ::ParamText(value) : std::string(def);
}

int64_t PlgDBParamBase::ReqIntByName(std::string_view name, int64_t def) const {
  return Req ? Req.Int64ByName(name, def) : def;
}

}  // namespace plgdb
