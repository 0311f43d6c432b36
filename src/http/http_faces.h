// plgnet HTTP faces: the optional capabilities through which a plug-in answers HTTP. The
// control service asks a plug-in for the face that a request's action names ("do", "status",
// "reload"; any other action, or a missing face, goes to the index face), calls it and applies
// its result with ApplyHttpFaceResult.
//
// A face returns a value, a code and an error:
//  - an error: the reply is the envelope {"code":-1,"errcode":code,"msg":text}, written through
//    the record's guarded reply (members the face set into Resp stay in front; a face that
//    already replied keeps its reply);
//  - no error and a SuperValue: the value as compact JSON. This write is not guarded, so a
//    face that returns a value tree must not reply itself as well;
//  - no error and anything else: nothing more; the face wrote its own reply (or the client
//    gets an empty 200 reply).
//
// A face that changes the host's state is called only for a POST from no other site
// (platform/http/state_change.h): a reload face always, a do face unless its plug-in says that
// its action only reads (DoChangesState); status and index faces read. The action "reload"
// changes state whichever face answers it.
#pragma once

#include "foundation/core/error.h"
#include "foundation/variant/variant.h"
#include "http/plugin_request.h"

namespace plgnet {

struct HttpFaceResult {
  utils::Variant value;
  int code = 0;
  utils::Error err;
};

class IHttpDo {
 public:
  virtual ~IHttpDo() = default;
  virtual HttpFaceResult OnHttpDo(PlgHttpRec& rec) = 0;
  // False for an action that only reads (a listing); most actions run or change something.
  virtual bool DoChangesState() const { return true; }
};

class IHttpStatus {
 public:
  virtual ~IHttpStatus() = default;
  virtual HttpFaceResult OnHttpStatus(PlgHttpRec& rec) = 0;
};

class IHttpReload {
 public:
  virtual ~IHttpReload() = default;
  virtual HttpFaceResult OnHttpReload(PlgHttpRec& rec) = 0;
};

class IHttpIndex {
 public:
  virtual ~IHttpIndex() = default;
  virtual HttpFaceResult OnHttpIndex(PlgHttpRec& rec) = 0;
};

// Whether calling the face changes the host's state.
inline bool ChangesState(const IHttpDo& face) { return face.DoChangesState(); }
inline bool ChangesState(const IHttpStatus&) { return false; }
inline bool ChangesState(const IHttpReload&) { return true; }
inline bool ChangesState(const IHttpIndex&) { return false; }

void ApplyHttpFaceResult(PlgHttpRec& rec, const HttpFaceResult& result);

}  // namespace plgnet
