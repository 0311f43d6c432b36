// The errors the binary codecs (MessagePack, BSON) return. Each is made once, so callers
// compare an error they receive with these by identity (==).
#pragma once

#include "foundation/core/error.h"

namespace qjsvalue {

const utils::Error& ErrBsonFormat();         // "invalidate bson format"
const utils::Error& ErrBsonArrayIndex();     // "invalidate bson Array index"
const utils::Error& ErrBsonDocumentSize();   // "BSONDocument size invalidate"
const utils::Error& ErrMsgPackReadCode();    // "msgpack: readCode Error"
const utils::Error& ErrMsgPackLength();      // "msgpack: parse Object length Error"
const utils::Error& ErrMsgPackInteger();     // "msgpack: parse integer error"
const utils::Error& ErrMsgPackInvalidCode(); // "msgpack: invalidate msgpack code"
const utils::Error& ErrMapKeyNotString();    // "currently only string can be a map key"
const utils::Error& ErrMsgPackDepth();       // "MsgPack嵌套层数超过512"
const utils::Error& ErrBsonDepth();          // "Bson嵌套层数超过512"

}  // namespace qjsvalue
