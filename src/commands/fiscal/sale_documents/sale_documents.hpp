// The documents of one sale as the page handles them: the A4 document and
// its PDF, the annulment of its authorised invoice through the cloud, its
// sending by e-mail and WhatsApp, and its authorised XML and RIDE. Other
// units call the registration and the cloud's WhatsApp send; the rest is in
// operations.hpp.
#pragma once

#include <string>
#include <string_view>

#include "core/json/json_fwd.hpp"
#include "core/result.hpp"

namespace mq::command {
class CommandTable;
}

namespace mq::sale_documents {

// The cloud's WhatsApp refusals in the user's words.
std::string whatsapp_error_message(std::string_view text);

// POSTs the body to the cloud's WhatsApp service through the shared client
// and its time limit: the answer's "message", else `confirmation`, on a 2xx;
// the refusal in the user's words otherwise; "Sin conexión con la nube: …"
// when nothing came back.
Result<std::string> post_whatsapp_document(const std::string& base_url, const std::string& token,
                                           const json::Json& body, std::string_view confirmation);

void register_sale_documents(command::CommandTable& t);

}  // namespace mq::sale_documents
