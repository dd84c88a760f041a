// Commands of the test client (halsvctestclient) for the control tests:
//   ctl <lCC> <in> <out> [<xml>]   Control with the word lCC (decimal or 0x hexadecimal), pvBufIn
//                                  and pvBufOut made from <in> and <out>, and strXMLIn <xml>
//                                  (escaped as EscapeText; none: a null BSTR). Answers
//                                  " out=<pvBufOut afterwards> xml=\"<pstrXMLOut, escaped>\"|null".
//   map <name> <bytes>             creates a named file mapping (the client's own) and keeps it
//   unmap <name>                   closes it
//   vbuffer <name> <bytes>         creates a buffer of the raster memory manager (the client's
//                                  own) and keeps it
//   read <raster> <meta> <level>   Read with the two buffer names and the session boundary
//   blocks <bytes> <count>         allocates raster blocks (the client's own) and keeps them;
//                                  answers " <name of their buffer>"
//   readbg <raster> <meta> <level> starts that Read on a thread of its own and answers at once
//   readwait                       waits for it: the Read's HRESULT
//   segment <name>                 answers " <file> <pid>": the shared-memory file of a kept
//                                  buffer (raster blocks' or vbuffer's) and this process's id
//   cut <name>                     cuts that buffer's file to its header (its data area goes)
// A VARIANT is written: empty, ui4:N, i4:N, i8:N (N decimal, 0x hexadecimal or "self", the client's process id), bytes:HEX (a byte
// array, lower bound 0; "[fixed]" after "bytes" when FADF_FIXEDSIZE is set), lb1:HEX (lower
// bound 1) or bstr:TEXT (a string without blanks); "null" for <in> or <out> passes a null
// pointer, and the answer shows out=null.
#pragma once

#include <string>

#include "interfaces/IZELHAL.h"

namespace lmn45::halsvc::testing {

// Runs one of the commands above (the line without the command word); its HRESULT goes to
// *hr and the text to append to the answer line is returned.
std::string RunControlCommand(IZELHAL* hal, const std::string& command, const std::string& rest, HRESULT* hr);
bool IsControlCommand(const std::string& command);
// Whether the command calls the object (the others work without one).
bool NeedsObject(const std::string& command);
// Closes and releases what the commands keep.
void ReleaseControlObjects();

// The VARIANT of a text as above (false when the text is none of them), and the text of one.
bool VariantFromText(const std::string& text, VARIANT* v);
std::string TextOfVariant(const VARIANT& v);

}  // namespace lmn45::halsvc::testing
