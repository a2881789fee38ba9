// Whether a data URL's media type may label a file part of a form upload.
#pragma once

#include <string_view>

namespace mq::company::detail {

// "type/subtype", each a non-empty token (letters, digits and
// !#$%&'*+-.^_`|~), optionally followed by ";" parameters.
bool is_media_type(std::string_view text);

}  // namespace mq::company::detail
