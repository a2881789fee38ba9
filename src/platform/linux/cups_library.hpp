// libcups, opened at its first use: the program starts without it and the
// libraries it needs (Avahi, D-Bus, systemd, GnuTLS, Kerberos). The CUPS
// functions the program calls are defined in cups_library.cpp with their own
// names and forward to the library once it is open.
#pragma once

#include <string>

namespace mq::platform {

// Empty while libcups can be used; otherwise why not, in Spanish.
std::string cups_library_missing();

}  // namespace mq::platform
