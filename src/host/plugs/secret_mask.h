// plgbase: masking of secrets in configurations the host shows outside the plug-in that owns
// them (the change log view first of all). The text rules (URLs, connection strings, key=value
// pairs) are utils::MaskSecretText; this adds the walk through a value tree.
#pragma once

#include "wrapper/super_value.h"

namespace plgbase {

// A deep copy of the value in which every member named by utils::IsSecretKey (the registry of
// foundation/text/secret_names.h) has its scalar value, or each scalar of its array value, masked,
// and every text goes through utils::MaskSecretText. The value itself is not changed.
wrapper::SuperValue MaskSecrets(const wrapper::SuperValue& value);

}  // namespace plgbase
