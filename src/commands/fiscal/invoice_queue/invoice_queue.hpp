// The automatic emission queue of invoices (`sales`) and credit notes
// (`sale_returns_local`): the page's pass that moves it on (stored answers
// applied, documents in process polled, due pending ones emitted again, due
// automatic e-mails sent) and its count. The queue's state of one document
// and the bracket of an automatic attempt live in fiscal_run, below the
// emissions that this pass calls.
//
// The pass runs through the queue's coalescing gate (sync_run): passes asked
// while one runs share the result of one later pass, so a burst of calls
// never emits a document twice at once. It is the top fiscal unit: nothing
// below it may call it.
#pragma once

namespace mq::command {
class CommandTable;
}

namespace mq::invoice_queue {

void register_invoice_queue(command::CommandTable& t);

}  // namespace mq::invoice_queue
