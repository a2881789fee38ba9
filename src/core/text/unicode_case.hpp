// Upper-casing of whole Unicode text, letter by letter, for keys typed by a
// person and compared with stored codes.
#pragma once

#include <string>
#include <string_view>

namespace mq::text {

// Each code point mapped to its simple upper-case form (the C.UTF-8 tables);
// ill-formed bytes are kept as they are. Where those tables cannot be loaded
// only the ASCII letters change.
std::string unicode_upper(std::string_view text);
// The same with the simple lower-case forms.
std::string unicode_lower(std::string_view text);

}  // namespace mq::text
