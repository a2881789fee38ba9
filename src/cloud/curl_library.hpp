// libcurl, opened at its first use: the program starts without it and the
// thirty-odd libraries it needs (Kerberos, LDAP, SSH, GnuTLS, ...). The
// libcurl functions the program calls are defined in curl_library.cpp with
// their own names and forward to the library once it is open.
#pragma once

#include <string>

namespace mq::cloud {

// Empty while libcurl can be used; otherwise why not, in Spanish. Without
// it, every request is refused with this text (check_request_url) and no
// address can be read.
std::string curl_library_missing();

}  // namespace mq::cloud
