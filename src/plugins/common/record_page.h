// The record page of a plug-in's status face: the members of one record, one per line, under
// their own names (an empty caption map), with the record's secrets masked (plgbase::MaskSecrets).
#pragma once

#include "http/plugin_request.h"
#include "wrapper/super_value.h"

namespace plugins {

// Writes the page when the request has a writer.
void WriteRecordPage(plgnet::PlgHttpRec& rec, const wrapper::SuperValue& record);

}  // namespace plugins
