// The documents of one sale as the page handles them: the A4 document and
// its PDF, the annulment of its authorised invoice through the cloud, its
// sending by e-mail and WhatsApp, and its authorised XML and RIDE. Only the
// registration is for other units; the rest is in operations.hpp.
#pragma once

namespace mq::command {
class CommandTable;
}

namespace mq::sale_documents {

void register_sale_documents(command::CommandTable& t);

}  // namespace mq::sale_documents
