#include "value/codec_errors.h"

namespace qjsvalue {

#define PLG_CODEC_ERROR(name, text)                     \
  const utils::Error& name() {                          \
    static const utils::Error err = utils::Error::New(text); \
    return err;                                         \
  }

PLG_CODEC_ERROR(ErrBsonFormat, "invalidate bson format")
PLG_CODEC_ERROR(ErrBsonArrayIndex, "invalidate bson Array index")
PLG_CODEC_ERROR(ErrBsonDocumentSize, "BSONDocument size invalidate")
PLG_CODEC_ERROR(ErrMsgPackReadCode, "msgpack: readCode Error")
PLG_CODEC_ERROR(ErrMsgPackLength, "msgpack: parse Object length Error")
PLG_CODEC_ERROR(ErrMsgPackInteger, "msgpack: parse integer error")
PLG_CODEC_ERROR(ErrMsgPackInvalidCode, "msgpack: invalidate msgpack code")
PLG_CODEC_ERROR(ErrMapKeyNotString, "currently only string can be a map key")
PLG_CODEC_ERROR(ErrMsgPackDepth, "MsgPack嵌套层数超过512")
PLG_CODEC_ERROR(ErrBsonDepth, "Bson嵌套层数超过512")

#undef PLG_CODEC_ERROR

}  // namespace qjsvalue
