// One-time, thread-safe set-up of libxml2 for the store: the parser is initialised, and the
// loader of external resources refuses everything, so that no document, DTD, entity or schema
// ever makes the library read a file or the network.
#pragma once

namespace lmn45::xml {

void InitXmlLibrary();

}  // namespace lmn45::xml
